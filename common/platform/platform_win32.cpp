// The platform layer over Win32.
#include "common/platform/platform.h"

// winsock2.h must come before windows.h, which would pull in the old
// winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <conio.h>
#include <direct.h>
#include <limits.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

const char plat_path_separator = '\\';

namespace {

// Copies text into buf of cap bytes when it fits with its terminator.
int copy_if_fits(const char* text, char* buf, size_t cap) {
  size_t len = strlen(text);
  if (len >= cap) return 0;
  memcpy(buf, text, len + 1);
  return 1;
}

DWORD clamp_to_dword(size_t n) {
  return n > (size_t)MAXDWORD ? MAXDWORD : (DWORD)n;
}

int clamp_to_int(size_t n) { return n > (size_t)INT_MAX ? INT_MAX : (int)n; }

}  // namespace

// ---------------------------------------------------------------------------
// Reasons for failures

void plat_last_error_text(plat_error_source source, char* buf, size_t cap) {
  const DWORD last_error = GetLastError();
  const int c_error = errno;
  if (cap == 0) return;
  if (source == PLAT_ERROR_C_LIBRARY) {
    snprintf(buf, cap, "%s (errno %d)", strerror(c_error), c_error);
  } else {
    char words[PLAT_ERROR_TEXT_BYTES];
    DWORD n = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
        last_error, 0, words, (DWORD)sizeof words, NULL);
    // The system's text ends in a line break (and often a full stop, kept).
    while (n > 0 && (words[n - 1] == '\r' || words[n - 1] == '\n' ||
                     words[n - 1] == ' ')) {
      --n;
    }
    words[n] = '\0';
    snprintf(buf, cap, "%s (error %lu)", n > 0 ? words : "unknown error",
             (unsigned long)last_error);
  }
  SetLastError(last_error);
  errno = c_error;
}

// ---------------------------------------------------------------------------
// Paths and files

int plat_executable_path(char* buf, size_t cap) {
  if (cap == 0) return 0;
  DWORD room = clamp_to_dword(cap);
  DWORD n = GetModuleFileNameA(NULL, buf, room);
  // A path that does not fit comes back cut to room - 1 characters.
  if (n == 0 || n >= room) {
    buf[0] = '\0';
    return 0;
  }
  return 1;
}

int plat_file_exists(const char* path) {
  HANDLE h =
      CreateFileA(path, 0, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(h);
  return 1;
}

int plat_regular_file(const char* path, int64_t* size) {
  struct _stat64 st;
  if (_stat64(path, &st) != 0) return 0;
  if ((st.st_mode & _S_IFMT) != _S_IFREG) {
    // The reason to give: what opening a folder for reading says, or that
    // a device cannot be read as a file.
    SetLastError((st.st_mode & _S_IFMT) == _S_IFDIR ? ERROR_ACCESS_DENIED
                                                    : ERROR_NOT_SUPPORTED);
    return 0;
  }
  if (size != nullptr) *size = (int64_t)st.st_size;
  return 1;
}

int plat_documents_folder(char* buf, size_t cap) {
  char path[MAX_PATH];
  HRESULT hr = SHGetFolderPathA(NULL, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, NULL,
                                SHGFP_TYPE_CURRENT, path);
  if (hr != S_OK) return 0;
  path[MAX_PATH - 1] = '\0';
  return copy_if_fits(path, buf, cap);
}

int plat_current_directory(char* buf, size_t cap) {
  if (cap == 0) return 0;
  return _getcwd(buf, clamp_to_int(cap)) != nullptr ? 1 : 0;
}

int plat_replace_private_file(const char* path, const char* temporary,
                              const void* data, size_t size) {
  if (path == nullptr || temporary == nullptr || (data == nullptr && size > 0))
    return 0;
  // CREATE_NEW: the temporary is this call's own new file; anything at the
  // name, a link included, makes the open fail. Readers may look at it
  // meanwhile; no one else writes it.
  HANDLE h =
      CreateFileA(temporary, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, NULL);
  if (h == INVALID_HANDLE_VALUE) return 0;
  int ok = 1;
  const char* at = (const char*)data;
  size_t left = size;
  while (ok && left > 0) {
    DWORD written = 0;
    if (!WriteFile(h, at, clamp_to_dword(left), &written, NULL) ||
        written == 0) {
      ok = 0;
      break;
    }
    at += written;
    left -= written;
  }
  if (ok && !FlushFileBuffers(h)) ok = 0;
  if (!CloseHandle(h)) ok = 0;
  if (ok && !MoveFileExA(temporary, path,
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    ok = 0;
  if (!ok) DeleteFileA(temporary);
  return ok;
}

int plat_read_small_file(const char* path, void* buf, size_t cap,
                         int64_t* size) {
  *size = -1;
  if (path == nullptr || (buf == nullptr && cap > 0)) return 0;
  // Sharing deletion too: a store's MoveFileEx may replace the file while it
  // is read here; this handle keeps reading the old one.
  HANDLE h = CreateFileA(path, GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return 0;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    SetLastError(ERROR_NOT_SUPPORTED);  // the reason to give for a device
    return 0;
  }
  char* at = (char*)buf;
  size_t got = 0;
  int failed = 0;
  for (;;) {
    char extra;
    char* into = got < cap ? at + got : &extra;
    DWORD want = got < cap ? clamp_to_dword(cap - got) : 1;
    DWORD n = 0;
    if (!ReadFile(h, into, want, &n, NULL)) {
      failed = 1;
      break;
    }
    if (n == 0) break;
    got += n;
    if (got > cap) break;
  }
  CloseHandle(h);
  if (failed) return 0;
  *size = (int64_t)got;
  return got <= cap ? 1 : 0;
}

uint32_t plat_process_id(void) { return (uint32_t)GetCurrentProcessId(); }

namespace {

// Parses the decimal process id that fills text[0, len). Returns 1 and sets
// *pid, or 0.
int parse_process_id(const char* text, size_t len, DWORD* pid) {
  if (len == 0 || len > 10) return 0;
  unsigned long long value = 0;
  for (size_t i = 0; i < len; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (unsigned)(text[i] - '0');
  }
  if (value == 0 || value > MAXDWORD) return 0;
  *pid = (DWORD)value;
  return 1;
}

int process_running(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == NULL) return GetLastError() == ERROR_ACCESS_DENIED;
  // A process that ended but whose handle someone still holds opens too.
  DWORD code = 0;
  int running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

}  // namespace

int plat_remove_files_of_ended_processes(const char* name_prefix,
                                         const char* name_suffix) {
  if (name_prefix == nullptr || name_suffix == nullptr) return -1;
  // The folder part, up to and with the last separator of either kind.
  const char* leaf_prefix = name_prefix;
  for (const char* p = name_prefix; *p; ++p) {
    if (*p == '\\' || *p == '/') leaf_prefix = p + 1;
  }
  const size_t folder_len = (size_t)(leaf_prefix - name_prefix);
  const size_t prefix_len = strlen(leaf_prefix);
  const size_t suffix_len = strlen(name_suffix);
  char pattern[MAX_PATH];
  int n =
      snprintf(pattern, sizeof pattern, "%.*s*", (int)folder_len, name_prefix);
  if (n < 0 || (size_t)n >= sizeof pattern) return -1;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -1;
  int removed = 0;
  do {
    const char* name = found.cFileName;
    const size_t len = strlen(name);
    DWORD pid;
    if (len <= prefix_len + suffix_len ||
        _strnicmp(name, leaf_prefix, prefix_len) != 0 ||
        _strnicmp(name + len - suffix_len, name_suffix, suffix_len) != 0 ||
        !parse_process_id(name + prefix_len, len - prefix_len - suffix_len,
                          &pid)) {
      continue;
    }
    // Links and folders are never touched.
    if (found.dwFileAttributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    if (process_running(pid)) continue;
    char full[MAX_PATH];
    n = snprintf(full, sizeof full, "%.*s%s", (int)folder_len, name_prefix,
                 name);
    if (n < 0 || (size_t)n >= sizeof full) continue;
    if (DeleteFileA(full)) ++removed;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return removed;
}

// ---------------------------------------------------------------------------
// Settings

namespace {

// The registry read offers 256 bytes, terminator included.
constexpr DWORD REGISTRY_VALUE_BYTES = 256;

const char SETTINGS_KEY_PATH[] = "SOFTWARE\\Ostrel\\Velmar\\CurrentVersion";

int open_settings_key(HKEY* key) {
  return RegOpenKeyExA(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, 0,
                       KEY_QUERY_VALUE, key) == ERROR_SUCCESS;
}

}  // namespace

int plat_read_registry_string(const char* name, char* buf, size_t cap) {
  if (name == nullptr || buf == nullptr) return 0;
  HKEY key;
  if (!open_settings_key(&key)) return 0;
  char value[REGISTRY_VALUE_BYTES];
  DWORD type = 0;
  DWORD size = sizeof value;
  LONG rc = RegQueryValueExA(key, name, NULL, &type, (BYTE*)value, &size);
  RegCloseKey(key);
  // A value larger than the buffer fails with ERROR_MORE_DATA. Only text
  // values count: any other type is not a path.
  if (rc != ERROR_SUCCESS || type != REG_SZ || size > sizeof value) return 0;
  // Text stored without its terminator comes back without one; it needs a
  // byte of room behind it, else the value does not fit the 256 bytes.
  if (size == 0 || value[size - 1] != '\0') {
    if (size >= sizeof value) return 0;
    value[size] = '\0';
  }
  return copy_if_fits(value, buf, cap);
}

int plat_registry_key_exists(void) {
  HKEY key;
  if (!open_settings_key(&key)) return 0;
  RegCloseKey(key);
  return 1;
}

// ---------------------------------------------------------------------------
// Locale

unsigned plat_user_language_id(void) {
  return (unsigned)(GetUserDefaultLCID() & 0xFFFF);
}

unsigned plat_ansi_code_page(void) { return (unsigned)GetACP(); }

void plat_complete_locale(void) {}

// ---------------------------------------------------------------------------
// Environment

char** plat_environment(void) { return _environ; }

// ---------------------------------------------------------------------------
// Console

int plat_read_key_noecho(void) {
  // A prompt written to standard output just before must show first.
  fflush(stdout);
  int c = _getch();
  return c == EOF ? -1 : (c & 0xFF);
}

void plat_console_put(char c) {
  fflush(stdout);
  _putch((unsigned char)c);
}

// ---------------------------------------------------------------------------
// Account

namespace {

constexpr size_t ACCOUNT_TEXT_BYTES = 1024;

// The thread's token when it impersonates someone, else the process's.
int open_user_token(HANDLE* token) {
  // The access check runs against the process's own security context.
  if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token)) return 1;
  if (GetLastError() != ERROR_NO_TOKEN) return 0;
  return OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token) ? 1 : 0;
}

}  // namespace

int plat_account_name_and_domain(char* name, size_t* name_cap, char* domain,
                                 size_t* domain_cap) {
  if (name == nullptr || name_cap == nullptr || domain == nullptr ||
      domain_cap == nullptr) {
    return 0;
  }
  HANDLE token = NULL;
  if (!open_user_token(&token)) return 0;
  int ok = 0;
  void* info = nullptr;
  HANDLE heap = GetProcessHeap();
  DWORD info_size = 0;
  // The size query must fail for want of a buffer; anything else is wrong.
  if (!GetTokenInformation(token, TokenUser, NULL, 0, &info_size) &&
      GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    info = HeapAlloc(heap, 0, info_size);
  }
  if (info != nullptr &&
      GetTokenInformation(token, TokenUser, info, info_size, &info_size)) {
    // The lookup writes into buffers of its own, roomy for any account
    // (names are at most 256 characters), and the texts are copied when they
    // fit: Wine mishandles a buffer with no room to spare and counts the
    // terminator in the lengths it returns.
    char account[ACCOUNT_TEXT_BYTES];
    char account_domain[ACCOUNT_TEXT_BYTES];
    DWORD account_size = sizeof account;
    DWORD domain_size = sizeof account_domain;
    SID_NAME_USE use;
    if (LookupAccountSidA(NULL, ((TOKEN_USER*)info)->User.Sid, account,
                          &account_size, account_domain, &domain_size, &use)) {
      account[sizeof account - 1] = '\0';
      account_domain[sizeof account_domain - 1] = '\0';
      size_t name_len = strlen(account);
      size_t domain_len = strlen(account_domain);
      if (name_len < *name_cap && domain_len < *domain_cap) {
        memcpy(name, account, name_len + 1);
        memcpy(domain, account_domain, domain_len + 1);
        *name_cap = name_len;
        *domain_cap = domain_len;
        ok = 1;
      }
    }
  }
  if (info != nullptr) HeapFree(heap, 0, info);
  CloseHandle(token);
  return ok;
}

// ---------------------------------------------------------------------------
// Shared memory, named locks and old-style files

void* plat_new_security_descriptor(void) {
  // The minimum length is the whole absolute record, pointers included, so
  // it is wider on 64-bit Windows than the 20 bytes of 32-bit Windows.
  void* descriptor = calloc(1, SECURITY_DESCRIPTOR_MIN_LENGTH);
  if (descriptor == nullptr) return nullptr;
  // A present but null access list grants every access to everyone: other
  // accounts' processes may open the tables too.
  if (!InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(descriptor, TRUE, NULL, FALSE)) {
    free(descriptor);
    return nullptr;
  }
  return descriptor;
}

void plat_free_security_descriptor(void* descriptor) { free(descriptor); }

namespace {

SECURITY_ATTRIBUTES attributes_with(void* security_descriptor) {
  SECURITY_ATTRIBUTES attributes;
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = security_descriptor;
  attributes.bInheritHandle = TRUE;
  return attributes;
}

}  // namespace

plat_handle plat_create_shared_memory(const char* name, uint32_t max_size,
                                      void* security_descriptor,
                                      int* already_existed) {
  if (already_existed != nullptr) *already_existed = 0;
  if (name == nullptr) return PLAT_NO_HANDLE;
  SECURITY_ATTRIBUTES attributes = attributes_with(security_descriptor);
  // A new object may leave the error code as it was; only "already exists"
  // is read from it.
  SetLastError(ERROR_SUCCESS);
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, &attributes,
                         PAGE_READWRITE | SEC_RESERVE, 0, max_size, name);
  if (mapping == NULL) return PLAT_NO_HANDLE;
  if (already_existed != nullptr) {
    *already_existed = GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
  }
  return (plat_handle)mapping;
}

void* plat_map_shared_memory(plat_handle mapping) {
  if (mapping == PLAT_NO_HANDLE) return nullptr;
  return MapViewOfFile((HANDLE)mapping, FILE_MAP_WRITE, 0, 0, 0);
}

int plat_commit_shared_memory(void* view, size_t size, int writable) {
  if (view == nullptr || size == 0) return 0;
  return VirtualAlloc(view, size, MEM_COMMIT,
                      writable ? PAGE_READWRITE : PAGE_READONLY) != NULL
             ? 1
             : 0;
}

void plat_unmap_shared_memory(void* view) {
  if (view != nullptr) UnmapViewOfFile(view);
}

void plat_close_handle(plat_handle handle) {
  if (handle != PLAT_NO_HANDLE) CloseHandle((HANDLE)handle);
}

plat_handle plat_acquire_named_lock(const char* name, void* security_descriptor,
                                    uint32_t timeout_ms, int* timed_out) {
  if (timed_out != nullptr) *timed_out = 0;
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return PLAT_NO_HANDLE;
  }
  SECURITY_ATTRIBUTES attributes = attributes_with(security_descriptor);
  HANDLE mutex = CreateMutexA(&attributes, FALSE, name);
  if (mutex == NULL) return PLAT_NO_HANDLE;
  // An abandoned mutex is owned by the waiter that sees it: its holder
  // ended, and whatever it guarded went with that process. A time-out of
  // INFINITE's value would wait for ever, so it is one millisecond less.
  const DWORD wait = timeout_ms < INFINITE ? (DWORD)timeout_ms : INFINITE - 1;
  DWORD rc = WaitForSingleObject(mutex, wait);
  if (rc != WAIT_OBJECT_0 && rc != WAIT_ABANDONED) {
    const DWORD error = GetLastError();
    CloseHandle(mutex);
    if (rc == WAIT_TIMEOUT) {
      if (timed_out != nullptr) *timed_out = 1;
    } else {
      SetLastError(error);
    }
    return PLAT_NO_HANDLE;
  }
  return (plat_handle)mutex;
}

void plat_release_named_lock(plat_handle lock) {
  if (lock == PLAT_NO_HANDLE) return;
  ReleaseMutex((HANDLE)lock);
  CloseHandle((HANDLE)lock);
}

plat_handle plat_old_file_open_read(const char* path) {
  if (path == nullptr) return PLAT_NO_HANDLE;
  HFILE file = _lopen(path, OF_READ);
  return file == HFILE_ERROR ? PLAT_NO_HANDLE : (plat_handle)file;
}

long plat_old_file_read(plat_handle file, void* buf, long count) {
  if (file == PLAT_NO_HANDLE || buf == nullptr || count < 0) return -1;
  LONG n = _hread((HFILE)file, buf, count);
  return n == HFILE_ERROR ? -1 : (long)n;
}

int plat_old_file_rewind(plat_handle file) {
  if (file == PLAT_NO_HANDLE) return 0;
  return _llseek((HFILE)file, 0, FILE_BEGIN) == 0 ? 1 : 0;
}

void plat_old_file_close(plat_handle file) {
  if (file != PLAT_NO_HANDLE) _lclose((HFILE)file);
}

// ---------------------------------------------------------------------------
// The system's ANSI code page

int plat_is_lead_byte(unsigned char c) { return IsDBCSLeadByte(c) ? 1 : 0; }

size_t plat_wide_to_ansi(const tarvo_wchar* units, size_t count, char* out,
                         size_t cap, char substitute,
                         int32_t* used_substitute) {
  if (used_substitute != nullptr) *used_substitute = 0;
  if (units == nullptr || count == 0 || count > (size_t)INT_MAX) return 0;
  if (out == nullptr) cap = 0;
  // The default character is read as a text: in a double-byte code page
  // the call looks at its second byte too.
  const char default_char[2] = {substitute, '\0'};
  BOOL used = FALSE;
  // UTF-8 takes neither a default character nor the flag; the call fails
  // when it is given them.
  int utf8 = GetACP() == CP_UTF8;
  int n =
      WideCharToMultiByte(CP_ACP, 0, units, (int)count, out, clamp_to_int(cap),
                          utf8 ? NULL : default_char, utf8 ? NULL : &used);
  if (n <= 0) return 0;
  if (used_substitute != nullptr) *used_substitute = used ? 1 : 0;
  return (size_t)n;
}

// ---------------------------------------------------------------------------
// Sockets

int plat_socket_startup(void) {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 1 : 0;
}

plat_socket plat_tcp_socket(void) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return s == INVALID_SOCKET ? PLAT_NO_SOCKET : (plat_socket)s;
}

int plat_connect_loopback(plat_socket s, int port) {
  if (s == PLAT_NO_SOCKET || port < 0 || port > 65535) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons((u_short)port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect((SOCKET)s, (const struct sockaddr*)&addr, sizeof addr) == 0
             ? 1
             : 0;
}

long plat_send(plat_socket s, const void* data, size_t count) {
  if (s == PLAT_NO_SOCKET) {
    SetLastError(WSAENOTSOCK);
    return -1;
  }
  int n = send((SOCKET)s, (const char*)data, clamp_to_int(count), 0);
  return n == SOCKET_ERROR ? -1 : (long)n;
}

int64_t plat_send_file(plat_socket s, const void* head, size_t head_bytes,
                       FILE* f, size_t count) {
  if (s == PLAT_NO_SOCKET) {
    SetLastError(WSAENOTSOCK);
    return -1;
  }
  // Pieces of 64 KiB, the head in front of the first, so that a small file
  // goes in one send with its head; on the heap, where a thread with a small
  // stack has room for them too.
  const size_t piece_bytes = 65536;
  const size_t first_bytes = head_bytes + piece_bytes;
  char* buffer = (char*)malloc(first_bytes);
  if (buffer == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  memcpy(buffer, head, head_bytes);
  size_t held = head_bytes;
  size_t sent = 0;
  bool failed = false;
  for (;;) {
    const size_t left = count - sent;
    const size_t want = left < piece_bytes ? left : piece_bytes;
    const size_t got = want > 0 ? fread(buffer + held, 1, want, f) : 0;
    held += got;
    for (size_t at = 0; at < held && !failed;) {
      long n = plat_send(s, buffer + at, held - at);
      if (n <= 0) failed = true;
      at += n > 0 ? (size_t)n : 0;
    }
    sent += got;
    held = 0;
    // Done, failed, or the file ended or cannot be read further.
    if (failed || got == 0 || sent == count) break;
  }
  // free keeps the socket call's error for the caller.
  const DWORD error = GetLastError();
  free(buffer);
  SetLastError(error);
  return failed ? -1 : (int64_t)sent;
}

long plat_recv(plat_socket s, void* data, size_t count) {
  if (s == PLAT_NO_SOCKET) {
    SetLastError(WSAENOTSOCK);
    return -1;
  }
  int n = recv((SOCKET)s, (char*)data, clamp_to_int(count), 0);
  return n == SOCKET_ERROR ? -1 : (long)n;
}

void plat_close_socket(plat_socket s) {
  if (s != PLAT_NO_SOCKET) closesocket((SOCKET)s);
}

// ---------------------------------------------------------------------------
// Console text

void plat_print_wide_line(const tarvo_wchar* text, int to_stderr) {
  fwprintf(to_stderr ? stderr : stdout, L"%ls\n", text);
}
