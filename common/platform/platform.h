// Everything the project asks of the operating system. One implementation per
// platform: platform_win32.cpp (Win32) and platform_posix.cpp (Linux and other
// POSIX systems); the build links exactly one. This header stays neutral: no
// system headers, plain types only. Calls answer narrow questions; search
// orders, fallbacks and defaults live in the portable callers. OS error
// numbers and texts stop here: calls report 1/0 (or -1), and a caller that
// wants the reason asks for it in words (plat_last_error_text).
#ifndef COMMON_PLATFORM_PLATFORM_H_
#define COMMON_PLATFORM_PLATFORM_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "common/platform/wide_char.h"

// ---------------------------------------------------------------------------
// Reasons for failures

// Room for any reason plat_last_error_text writes, with its terminator.
constexpr size_t PLAT_ERROR_TEXT_BYTES = 256;

// Where a failure's reason is kept: the layer's own calls and the system
// calls behind them, or the C library (fopen, fread, malloc, ...).
enum plat_error_source { PLAT_ERROR_SYSTEM, PLAT_ERROR_C_LIBRARY };

// Words the reason of the calling thread's most recent failed call, in the
// system's language, followed by its number, into buf of cap bytes
// (zero-terminated, cut to fit; nothing when cap is 0). Call it right after
// the failure, before any other call that may fail. A call of this layer that
// refuses its arguments without asking the system (a port beyond 16 bits, no
// socket) leaves an invalid-argument reason.
// Windows: PLAT_ERROR_SYSTEM is GetLastError (which the socket calls set
// too), worded by FormatMessageA, "... (error 10061)"; PLAT_ERROR_C_LIBRARY is
// errno, worded by strerror, "... (errno 2)". POSIX: errno for both, worded by
// strerror_r, "... (errno 111)".
void plat_last_error_text(plat_error_source source, char* buf, size_t cap);

// ---------------------------------------------------------------------------
// Paths and files

// The separator of path components: '\\' on Windows, '/' on POSIX.
extern const char plat_path_separator;

// The full path of the running executable, zero-terminated, into buf of cap
// bytes. Returns 1 when the path was found and fits, else 0 (buf then holds
// an empty text when cap > 0).
// Windows: GetModuleFileNameA. POSIX: the target of /proc/self/exe.
[[nodiscard]] int plat_executable_path(char* buf, size_t cap);

// Returns 1 when the file at path exists and can be opened, else 0. Nothing
// is read; the handle is closed at once.
// Windows: CreateFileA with no access rights, shared reading, existing files
// only. POSIX: open for reading, without waiting (a FIFO); a folder does not
// count, as it does not for CreateFileA.
[[nodiscard]] int plat_file_exists(const char* path);

// Returns 1 when path names a regular file whose status can be read, else 0;
// stores its size in *size when size is not null.
// Windows: _stat64. POSIX: stat.
// Something other than a regular file leaves a reason of its own for
// plat_last_error_text (PLAT_ERROR_SYSTEM): a folder EISDIR (Windows: access
// denied, as opening it says), anything else EINVAL (Windows: not supported).
[[nodiscard]] int plat_regular_file(const char* path, int64_t* size);

// The user's documents folder, zero-terminated, into buf of cap bytes,
// created when missing. Returns 1 on success, 0 when it cannot be found,
// created or does not fit.
// Windows: SHGetFolderPathA(CSIDL_PERSONAL | CSIDL_FLAG_CREATE); the folder
// path is at most MAX_PATH. POSIX: $HOME/Documents (HOME unset: the home
// directory from the password database), created with mode 0700.
[[nodiscard]] int plat_documents_folder(char* buf, size_t cap);

// The current directory, zero-terminated, into buf of cap bytes. Returns 1
// on success, 0 when it is not available or does not fit.
// Windows: _getcwd. POSIX: getcwd.
[[nodiscard]] int plat_current_directory(char* buf, size_t cap);

// Replaces the file at path with a new one holding the size bytes of data,
// readable and writable by its owner only, in one step: a reader of path
// sees the old file whole, the new one whole, or (when there was none) no
// file. The new file is written first under the name temporary (in the same
// folder as path, a name no other running process uses), created there
// exclusively: anything already at temporary, a symbolic link included, makes
// the call fail and is left alone. The new file is written whole and reaches
// the disk before it is moved over path. Returns 1 when path holds the new
// file; else 0, with the old file at path as it was and nothing left at
// temporary that this call created.
// Windows: CreateFileA(CREATE_NEW, FILE_FLAG_WRITE_THROUGH), WriteFile,
// FlushFileBuffers, MoveFileExA(MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH); the file takes the access list that its folder
// hands down (the user's profile folders are the user's own). POSIX: open
// with O_CREAT | O_EXCL | O_NOFOLLOW and mode 0600 (fchmod makes it 0600
// whatever the umask), write, fsync, rename, then fsync of the folder so that
// the rename itself survives a crash.
[[nodiscard]] int plat_replace_private_file(const char* path,
                                            const char* temporary,
                                            const void* data, size_t size);

// Reads the whole file at path, through one open, into buf (cap bytes).
// Returns 1 and sets *size to the file's length when it was read whole and
// fits cap. Returns 0 otherwise: *size is -1 when the file cannot be opened
// or read or is not a regular file (a reason as for plat_regular_file), or a
// value greater than cap when the file holds more than cap bytes (buf then
// holds its first bytes only).
// Windows: CreateFileA(GENERIC_READ, shared reading, writing and deleting, so
// that a store may replace the file meanwhile), ReadFile. POSIX: open (not
// waiting on a FIFO), fstat, read.
[[nodiscard]] int plat_read_small_file(const char* path, void* buf, size_t cap,
                                       int64_t* size);

// The id of the running process. Windows: GetCurrentProcessId. POSIX: getpid.
[[nodiscard]] uint32_t plat_process_id(void);

// Removes the files that ended processes left: every regular file whose full
// path is name_prefix, a process id in decimal digits, then name_suffix (the
// folder is that of name_prefix), when no process with that id is running.
// Symbolic links, folders and the files of running processes are left alone,
// as are names with anything else between prefix and suffix. Returns the
// count removed, or -1 when the folder cannot be listed.
// Windows: FindFirstFileA / FindNextFileA on the folder; a process counts as
// running when OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION) succeeds and
// GetExitCodeProcess gives STILL_ACTIVE, or OpenProcess is refused
// (ERROR_ACCESS_DENIED: it exists); DeleteFileA. POSIX: opendir / readdir,
// lstat; running unless kill(pid, 0) fails with ESRCH; unlink.
[[nodiscard]] int plat_remove_files_of_ended_processes(const char* name_prefix,
                                                       const char* name_suffix);

// ---------------------------------------------------------------------------
// Settings

// Reads the string value `name` of the product's settings key into buf
// (cap bytes, terminator included). Returns 1 when the value exists and fits
// in cap bytes and in 256 bytes (at most 255 characters), else 0 (buf
// contents then undefined).
// Windows: RegOpenKeyExA(HKEY_LOCAL_MACHINE,
// "SOFTWARE\Ostrel\Velmar\CurrentVersion", KEY_QUERY_VALUE) and
// RegQueryValueExA, REG_SZ values only. POSIX: the line `name=value` of the
// file named by $TARVO_REGISTRY (default /etc/ostrel/velmar/CurrentVersion);
// the value is the rest of the line after the first '=', without its line
// end ("\n" or "\r\n"); the first line for the name counts, the name's case
// does not.
[[nodiscard]] int plat_read_registry_string(const char* name, char* buf,
                                            size_t cap);

// Returns 1 when the settings key itself can be opened, else 0.
// Windows: RegOpenKeyExA as above. POSIX: the file is a regular file that
// opens for reading.
[[nodiscard]] int plat_registry_key_exists(void);

// ---------------------------------------------------------------------------
// Locale

// The user's default Windows language identifier (low 16 bits of the LCID).
// Windows: GetUserDefaultLCID. POSIX: from the first of LC_ALL, LC_MESSAGES
// and LANG that is set and not empty: language and territory mapped to the
// Windows primary and sub-language numbers (a territory not in the table
// gives the language's default); unset, C or POSIX give 0x0409; a language
// without a Windows identifier gives 0x1000, as Windows does for such
// locales (primary language 0, which no language table holds).
[[nodiscard]] unsigned plat_user_language_id(void);

// The system's ANSI code page number.
// Windows: GetACP. POSIX: from nl_langinfo(CODESET) after
// setlocale(LC_CTYPE, "") ("C" for every category when that fails): UTF-8
// 65001, ISO-8859-1 and CP1252 1252, BIG5 950, GBK 936, GB18030 54936,
// GB2312 and EUC-CN 20936, EUC-JP 51932, SHIFT_JIS 932, EUC-KR 51949, CP949
// 949, ANSI_X3.4-1968 1252, anything else 1252. The other categories are
// left to plat_complete_locale, so that a run that words no system error
// does not load them.
[[nodiscard]] unsigned plat_ansi_code_page(void);

// Finishes what plat_ansi_code_page began: after a successful call of it,
// the first call of this sets every category from the environment as
// setlocale(LC_ALL, "") does (all of them or, when one cannot be set, none).
// Call it before wording a system error (perror, strerror); errno is kept.
// plat_last_error_text calls it itself.
// Windows: nothing to do.
void plat_complete_locale(void);

// ---------------------------------------------------------------------------
// Environment

// The process environment: a null-terminated array of "name=value" texts in
// the environment's own order. Owned by the C library; valid until the
// environment changes.
// Windows: _environ. POSIX: environ.
char** plat_environment(void);

// ---------------------------------------------------------------------------
// Console

// Reads one keystroke from the console itself (not standard input), without
// echo. Returns the byte (0-255), or -1 when there is no console or input
// ended.
// Windows: _getch. POSIX: one byte from /dev/tty in non-canonical mode
// without echo and without CR-to-LF translation (Enter arrives as a carriage
// return), the terminal's settings restored afterwards.
[[nodiscard]] int plat_read_key_noecho(void);

// Writes one character directly to the console.
// Windows: _putch. POSIX: /dev/tty, or standard output without a terminal.
void plat_console_put(char c);

// Writes the zero-terminated 16-bit text and a line feed on standard error
// when to_stderr is non-zero, else on standard output, turned into bytes by
// the C runtime under its current locale.
// Windows: fwprintf with the wide format "%ls\n". POSIX: the conversion of
// plat_wide_to_ansi, with '*' for a character the locale cannot show (the C
// library's wide print would drop the whole line for it), then the bytes.
void plat_print_wide_line(const tarvo_wchar* text, int to_stderr);

// ---------------------------------------------------------------------------
// Account

// The name of the account that runs the process and its domain, each
// zero-terminated. *name_cap and *domain_cap give the buffer sizes in bytes
// and receive the lengths written. Returns 1 when both were filled, else 0.
// Windows: the thread's access token (the process token when the thread has
// none), GetTokenInformation(TokenUser) and LookupAccountSidA. POSIX: the
// effective user's name from the password database; the domain is the host
// name up to its first dot.
[[nodiscard]] int plat_account_name_and_domain(char* name, size_t* name_cap,
                                               char* domain,
                                               size_t* domain_cap);

// ---------------------------------------------------------------------------
// Shared memory for the code page tables (Windows named file mappings), the
// lock that guards filling it and the old-style file calls that fill it. On
// POSIX the tables live in private memory and these calls are not used; they
// fail there.

// A handle of a shared-memory object, a named lock or an old-style file.
typedef intptr_t plat_handle;
constexpr plat_handle PLAT_NO_HANDLE = 0;

// A security descriptor that lets every process open the objects created
// with it: zero-initialised, at revision 1, with an access list that is
// present but null. Returns it, owned by the caller and released with
// plat_free_security_descriptor, or null.
// Windows: SECURITY_DESCRIPTOR_MIN_LENGTH bytes (20 on 32-bit Windows, 40 on
// 64-bit, where the record holds wider pointers),
// InitializeSecurityDescriptor(SECURITY_DESCRIPTOR_REVISION) and
// SetSecurityDescriptorDacl(present, null list). POSIX: null.
[[nodiscard]] void* plat_new_security_descriptor(void);
void plat_free_security_descriptor(void* descriptor);

// Creates the shared-memory object `name`, backed by the paging file, at
// most max_size bytes, read/write, its pages only reserved (committed on
// demand with plat_commit_shared_memory); or opens it when it exists.
// security_descriptor (null: the default security) goes into the object's
// security attributes, with an inheritable handle. *already_existed receives
// 1 when the object existed, else 0. Returns the handle or PLAT_NO_HANDLE.
// Windows: CreateFileMappingA(INVALID_HANDLE_VALUE, {sizeof, descriptor,
// TRUE}, PAGE_READWRITE | SEC_RESERVE, 0, max_size, name); it existed when
// GetLastError() is ERROR_ALREADY_EXISTS. POSIX: PLAT_NO_HANDLE.
[[nodiscard]] plat_handle plat_create_shared_memory(const char* name,
                                                    uint32_t max_size,
                                                    void* security_descriptor,
                                                    int* already_existed);

// Maps a view of the whole object with write access. Returns its address,
// or null. Windows: MapViewOfFile(FILE_MAP_WRITE, offset 0, whole object).
// POSIX: null.
[[nodiscard]] void* plat_map_shared_memory(plat_handle mapping);

// Commits the first size bytes of a view (whole pages), read/write when
// writable, else read-only. Returns 1, or 0 when they cannot be committed,
// for instance because they lie beyond the object's maximum size; size 0
// commits nothing and returns 0.
// Windows: VirtualAlloc(view, size, MEM_COMMIT, PAGE_READWRITE or
// PAGE_READONLY). POSIX: 0.
[[nodiscard]] int plat_commit_shared_memory(void* view, size_t size,
                                            int writable);

// Unmaps a view (null: nothing). Windows: UnmapViewOfFile.
void plat_unmap_shared_memory(void* view);

// Closes a shared-memory object's handle (PLAT_NO_HANDLE: nothing); the
// object goes when no process holds it any more. Windows: CloseHandle.
void plat_close_handle(plat_handle handle);

// Waits at most timeout_ms milliseconds until this process holds the named
// lock, which is created when missing (security_descriptor as above, may be
// null). A lock whose holder ended without releasing it counts as taken.
// Returns the lock for plat_release_named_lock, or PLAT_NO_HANDLE when it
// cannot be created or waited on (the system's reason is kept) or when the
// time ran out, which alone sets *timed_out (may be null) to 1; else it is
// set to 0. The name must not be that of another kind of object.
// Windows: CreateMutexA(not owned) and WaitForSingleObject(timeout_ms), where
// WAIT_ABANDONED counts as taken and WAIT_TIMEOUT is the time running out.
// POSIX: PLAT_NO_HANDLE, *timed_out 0.
[[nodiscard]] plat_handle plat_acquire_named_lock(const char* name,
                                                  void* security_descriptor,
                                                  uint32_t timeout_ms,
                                                  int* timed_out);

// Releases a lock from plat_acquire_named_lock and closes its handle.
// Windows: ReleaseMutex, CloseHandle.
void plat_release_named_lock(plat_handle lock);

// Opens the file at path for reading. Returns it, or PLAT_NO_HANDLE.
// Windows: _lopen(path, OF_READ). POSIX: PLAT_NO_HANDLE.
[[nodiscard]] plat_handle plat_old_file_open_read(const char* path);

// Reads up to count bytes (count at most 0x7FFFFFFF) into buf. Returns the
// bytes read (fewer at the end of the file), or -1 on error.
// Windows: _hread. POSIX: -1.
[[nodiscard]] long plat_old_file_read(plat_handle file, void* buf, long count);

// Sets the file's position back to its first byte. Returns 1, or 0.
// Windows: _llseek(file, 0, FILE_BEGIN). POSIX: 0.
[[nodiscard]] int plat_old_file_rewind(plat_handle file);

// Closes the file (PLAT_NO_HANDLE: nothing). Windows: _lclose.
void plat_old_file_close(plat_handle file);

// ---------------------------------------------------------------------------
// The system's ANSI code page

// Returns 1 when byte c is the first byte of a two-byte character in the
// system's ANSI code page, else 0.
// Windows: IsDBCSLeadByte. POSIX: 0; paths are split at '/' whatever the
// locale.
[[nodiscard]] int plat_is_lead_byte(unsigned char c);

// Converts count 16-bit units (a terminator is not needed and not
// converted) into the system's ANSI code page at out, cap bytes, without a
// terminator. A unit that does not convert becomes the byte substitute and
// *used_substitute (when not null) receives 1, else 0. With cap 0 nothing is
// written (out may be null) and the size the result needs is returned.
// Returns the bytes written, or 0 when the whole result does not fit in cap
// bytes (out then holds nothing useful), count is 0 or the conversion fails.
// Windows: WideCharToMultiByte(CP_ACP, 0, ..., default character substitute,
// used-default flag); where the ANSI code page is UTF-8, which takes no
// default character, with neither (a unit that does not convert becomes
// U+FFFD there and the flag stays 0). POSIX: the C library's wcrtomb under
// the current locale (LC_CTYPE), unit by unit, a valid surrogate pair as one
// character.
[[nodiscard]] size_t plat_wide_to_ansi(const tarvo_wchar* units, size_t count,
                                       char* out, size_t cap, char substitute,
                                       int32_t* used_substitute);

// ---------------------------------------------------------------------------
// Sockets

// A socket handle wide enough for both platforms.
typedef intptr_t plat_socket;
constexpr plat_socket PLAT_NO_SOCKET = -1;

// Starts the socket layer. Returns 1 on success, else 0.
// Windows: WSAStartup for version 2.2. POSIX: nothing to do, returns 1.
[[nodiscard]] int plat_socket_startup(void);

// Creates an IPv4 TCP stream socket, or returns PLAT_NO_SOCKET.
[[nodiscard]] plat_socket plat_tcp_socket(void);

// Connects to 127.0.0.1 at port (host byte order; the call puts it in
// network order). Returns 1 on success, else 0. No time-out, no retry.
[[nodiscard]] int plat_connect_loopback(plat_socket s, int port);

// One send call. Returns the bytes sent, or -1 on error. A peer that has
// closed the connection gives -1, never a signal.
// Windows: send. POSIX: send with MSG_NOSIGNAL.
[[nodiscard]] long plat_send(plat_socket s, const void* data, size_t count);

// Sends the head_bytes at head and then the next count bytes of the open
// file f from its current position, and returns how many of the file's
// bytes were sent: fewer than count only when the file ended or could not
// be read further, -1 when the connection failed (the reason kept as for
// plat_send; a peer that has closed the connection gives -1, never a
// signal). f must have nothing buffered (unbuffered, or just after fseek);
// afterwards its position is unknown until the next fseek. The bytes leave
// in full segments, the last at once.
// POSIX (Linux): send and sendfile, which passes the file's pages to the
// socket without copying them through the process, inside TCP_CORK; a file
// that sendfile cannot take (a pipe) is sent by reads and sends.
// Windows: reads and sends of 64 KiB, the head in the first.
[[nodiscard]] int64_t plat_send_file(plat_socket s, const void* head,
                                     size_t head_bytes, FILE* f, size_t count);

// One receive call. Returns the bytes received (at most count), 0 when the
// peer closed the connection, or -1 on error.
[[nodiscard]] long plat_recv(plat_socket s, void* data, size_t count);

// Closes the socket.
void plat_close_socket(plat_socket s);

#endif  // COMMON_PLATFORM_PLATFORM_H_
