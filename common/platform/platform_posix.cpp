// The platform layer over POSIX. The locale calls live in
// platform_posix_locale.cpp.
#include "common/platform/platform.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

const char plat_path_separator = '/';

namespace {

// Copies text into buf of cap bytes when it fits with its terminator.
int copy_if_fits(const char* text, char* buf, size_t cap) {
  size_t len = strlen(text);
  if (len >= cap) return 0;
  memcpy(buf, text, len + 1);
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reasons for failures

void plat_last_error_text(plat_error_source source, char* buf, size_t cap) {
  (void)source;  // errno keeps both kinds here
  const int error = errno;
  if (cap == 0) return;
  plat_complete_locale();
  char words[PLAT_ERROR_TEXT_BYTES];
  // The GNU strerror_r returns its text, which need not be in words; the
  // POSIX one fills words and returns 0.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  const char* text = strerror_r(error, words, sizeof words);
#else
  const char* text =
      strerror_r(error, words, sizeof words) == 0 ? words : "unknown error";
#endif
  snprintf(buf, cap, "%s (errno %d)", text, error);
  errno = error;
}

// ---------------------------------------------------------------------------
// Paths and files

int plat_executable_path(char* buf, size_t cap) {
  if (cap == 0) return 0;
  ssize_t n = readlink("/proc/self/exe", buf, cap);
  // readlink does not terminate; a result that fills the buffer may be cut.
  if (n < 0 || (size_t)n >= cap) {
    buf[0] = '\0';
    return 0;
  }
  buf[n] = '\0';
  return 1;
}

int plat_file_exists(const char* path) {
  // O_NONBLOCK: a FIFO without a writer must not stall the test. Directories
  // open for reading on POSIX but not through CreateFileA; they count as
  // missing on both sides.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  int is_dir = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  close(fd);
  return is_dir ? 0 : 1;
}

int plat_regular_file(const char* path, int64_t* size) {
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;  // the reason to give
    return 0;
  }
  if (size != nullptr) *size = (int64_t)st.st_size;
  return 1;
}

namespace {

// The home directory: $HOME when set and not empty, else the password
// database entry of the real user.
const char* home_directory(void) {
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  struct passwd* pw = getpwuid(getuid());
  if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] == '\0') {
    return nullptr;
  }
  return pw->pw_dir;
}

int is_directory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int plat_documents_folder(char* buf, size_t cap) {
  const char* home = home_directory();
  if (home == nullptr) return 0;
  size_t home_len = strlen(home);
  // "/home/ann/" and "/home/ann" give the same folder; "/" gives "/Documents".
  while (home_len > 1 && home[home_len - 1] == '/') home_len--;
  if (home_len == 1 && home[0] == '/') home_len = 0;
  static const char LEAF[] = "/Documents";
  size_t need = home_len + sizeof LEAF;  // terminator included
  if (need > cap || need > PATH_MAX) return 0;
  memcpy(buf, home, home_len);
  memcpy(buf + home_len, LEAF, sizeof LEAF);
  if (is_directory(buf)) return 1;
  // Only the leaf is made, as the shell does: a missing home is a failure.
  if (mkdir(buf, 0700) != 0 && errno != EEXIST) return 0;
  return is_directory(buf);
}

int plat_current_directory(char* buf, size_t cap) {
  if (cap == 0) return 0;
  return getcwd(buf, cap) != nullptr ? 1 : 0;
}

namespace {

// Writes all size bytes at fd. Returns 1, or 0 on an error or a write that
// makes no progress (a full disk, a file size limit).
int write_all(int fd, const void* data, size_t size) {
  const char* at = (const char*)data;
  size_t left = size;
  while (left > 0) {
    ssize_t n = write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    at += n;
    left -= (size_t)n;
  }
  return 1;
}

// The folder part of path ("." when it has none) into buf of cap bytes.
int folder_of(const char* path, char* buf, size_t cap) {
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) return copy_if_fits(".", buf, cap);
  size_t len = slash == path ? 1 : (size_t)(slash - path);
  if (len >= cap) return 0;
  memcpy(buf, path, len);
  buf[len] = '\0';
  return 1;
}

// Makes a rename in the folder durable. Best effort: the file is already in
// place, and some file systems refuse fsync on a folder.
void sync_folder_of(const char* path) {
  char folder[PATH_MAX];
  if (!folder_of(path, folder, sizeof folder)) return;
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

int plat_replace_private_file(const char* path, const char* temporary,
                              const void* data, size_t size) {
  if (path == nullptr || temporary == nullptr || (data == nullptr && size > 0))
    return 0;
  // O_EXCL | O_NOFOLLOW: the temporary is this call's own new file, never
  // one that another run is writing and never the target of a planted link.
  int fd;
  do {
    fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
              0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  // The umask may have narrowed the mode further, never widened it; 0600
  // exactly is what the file promises.
  int ok = fchmod(fd, 0600) == 0 && write_all(fd, data, size) && fsync(fd) == 0;
  if (close(fd) != 0) ok = 0;
  if (ok && rename(temporary, path) != 0) ok = 0;
  if (!ok) {
    unlink(temporary);
    return 0;
  }
  sync_folder_of(path);
  return 1;
}

int plat_read_small_file(const char* path, void* buf, size_t cap,
                         int64_t* size) {
  *size = -1;
  if (path == nullptr || (buf == nullptr && cap > 0)) return 0;
  int fd;
  do {
    fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return 0;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;  // the reason to give
    return 0;
  }
  // Read to the end rather than trusting st_size: one byte beyond cap is
  // enough to know the file is too large.
  char* at = (char*)buf;
  size_t got = 0;
  int failed = 0;
  for (;;) {
    char extra;
    char* into = got < cap ? at + got : &extra;
    size_t want = got < cap ? cap - got : 1;
    ssize_t n = read(fd, into, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = 1;
    if (n <= 0) break;
    got += (size_t)n;
    if (got > cap) break;
  }
  close(fd);
  if (failed) return 0;
  *size = (int64_t)got;
  return got <= cap ? 1 : 0;
}

uint32_t plat_process_id(void) { return (uint32_t)getpid(); }

namespace {

// Parses the decimal process id that fills text[0, len). Returns 1 and sets
// *pid, or 0.
int parse_process_id(const char* text, size_t len, pid_t* pid) {
  if (len == 0 || len > 10) return 0;
  long long value = 0;
  for (size_t i = 0; i < len; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
  }
  if (value <= 0 || value > INT_MAX) return 0;
  *pid = (pid_t)value;
  return 1;
}

}  // namespace

int plat_remove_files_of_ended_processes(const char* name_prefix,
                                         const char* name_suffix) {
  if (name_prefix == nullptr || name_suffix == nullptr) return -1;
  char folder[PATH_MAX];
  if (!folder_of(name_prefix, folder, sizeof folder)) return -1;
  const char* slash = strrchr(name_prefix, '/');
  const char* leaf_prefix = slash ? slash + 1 : name_prefix;
  const size_t prefix_len = strlen(leaf_prefix);
  const size_t suffix_len = strlen(name_suffix);
  DIR* dir = opendir(folder);
  if (dir == nullptr) return -1;
  int removed = 0;
  struct dirent* entry;
  while ((entry = readdir(dir)) != nullptr) {
    const char* name = entry->d_name;
    const size_t len = strlen(name);
    pid_t pid;
    if (len <= prefix_len + suffix_len ||
        memcmp(name, leaf_prefix, prefix_len) != 0 ||
        memcmp(name + len - suffix_len, name_suffix, suffix_len) != 0 ||
        !parse_process_id(name + prefix_len, len - prefix_len - suffix_len,
                          &pid)) {
      continue;
    }
    // Only ESRCH means the process is gone: EPERM is a running process of
    // another user.
    if (kill(pid, 0) == 0 || errno != ESRCH) continue;
    char full[PATH_MAX];
    int n = snprintf(full, sizeof full, "%s/%s", folder, name);
    if (n < 0 || (size_t)n >= sizeof full) continue;
    // lstat: a link is never followed, a folder never emptied.
    struct stat st;
    if (lstat(full, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (unlink(full) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

// ---------------------------------------------------------------------------
// Settings

namespace {

// The registry read offers 256 bytes, terminator included.
constexpr size_t REGISTRY_VALUE_BYTES = 256;

const char* registry_file_path(void) {
  const char* path = getenv("TARVO_REGISTRY");
  if (path != nullptr && path[0] != '\0') return path;
  return "/etc/ostrel/velmar/CurrentVersion";
}

// The settings file, read through a buffer of its own: a few small reads
// of a file of a few lines, with none of a stream's allocations.
class registry_reader {
 public:
  // Opens the file. Only a regular file counts: a folder would read as
  // empty, and a FIFO must not stall the caller.
  registry_reader() {
    fd_ = open(registry_file_path(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~registry_reader() {
    if (fd_ >= 0) close(fd_);
  }
  registry_reader(const registry_reader&) = delete;
  registry_reader& operator=(const registry_reader&) = delete;

  bool is_open() const { return fd_ >= 0; }

  // The next byte, or EOF at the end of the file or on a read error.
  int get() {
    if (next_ == end_ && !refill()) return EOF;
    return buffer_[next_++];
  }

 private:
  bool refill() {
    if (fd_ < 0 || ended_) return false;
    ssize_t n;
    do {
      n = read(fd_, buffer_, sizeof buffer_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    next_ = 0;
    end_ = (size_t)n;
    return true;
  }

  int fd_ = -1;
  bool ended_ = false;
  size_t next_ = 0;
  size_t end_ = 0;
  unsigned char buffer_[1024];
};

// Value names compare without regard to ASCII case, as registry value names
// do.
int ascii_lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Skips to the start of the next line. Returns 0 at end of file.
int skip_line(registry_reader& f) {
  int c;
  while ((c = f.get()) != EOF) {
    if (c == '\n') return 1;
  }
  return 0;
}

// Matches "name=" at the start of the current line, consuming what it reads.
// On a mismatch the rest of the line is left unread unless the mismatching
// character was the line end itself (then *at_line_start is set); at the end
// of the file *at_end is set.
int line_starts_with(registry_reader& f, const char* name, int* at_line_start,
                     int* at_end) {
  *at_line_start = 0;
  for (const char* p = name;; p++) {
    int c = f.get();
    if (c == EOF) {
      *at_end = 1;
      return 0;
    }
    if (*p == '\0') {
      if (c == '=') return 1;
      if (c == '\n') *at_line_start = 1;
      return 0;
    }
    if (c == '\n') {
      *at_line_start = 1;
      return 0;
    }
    if (ascii_lower(c) != ascii_lower((unsigned char)*p)) return 0;
  }
}

// Reads the rest of the line as the value into value (REGISTRY_VALUE_BYTES).
// The line is read byte by byte, never in pieces, so a long line can only
// ever be refused, not taken for a shorter value. Returns 0 when the value
// needs more than REGISTRY_VALUE_BYTES with its terminator.
int read_value(registry_reader& f, char* value) {
  // One byte of slack holds a CR that may turn out to precede the LF.
  char held[REGISTRY_VALUE_BYTES + 1];
  size_t len = 0;
  int too_long = 0;
  int has_nul = 0;
  int c;
  while ((c = f.get()) != EOF && c != '\n') {
    // A zero byte would cut the text short: such a value is refused.
    if (c == '\0') has_nul = 1;
    if (len < sizeof held) {
      held[len++] = (char)c;
    } else {
      too_long = 1;
    }
  }
  // The line end is "\n" or "\r\n"; a CR elsewhere is part of the value.
  if (c == '\n' && !too_long && len > 0 && held[len - 1] == '\r') len--;
  if (too_long || has_nul || len >= REGISTRY_VALUE_BYTES) return 0;
  memcpy(value, held, len);
  value[len] = '\0';
  return 1;
}

}  // namespace

int plat_read_registry_string(const char* name, char* buf, size_t cap) {
  if (name == nullptr || buf == nullptr) return 0;
  registry_reader f;
  if (!f.is_open()) return 0;
  // Like a registry value, a name has one value: the first line naming it.
  char value[REGISTRY_VALUE_BYTES];
  int found = 0;
  int read_ok = 0;
  for (;;) {
    int at_line_start = 0;
    int at_end = 0;
    if (line_starts_with(f, name, &at_line_start, &at_end)) {
      found = 1;
      read_ok = read_value(f, value);
      break;
    }
    if (at_end) break;
    if (!at_line_start && !skip_line(f)) break;
  }
  if (!found || !read_ok) return 0;
  return copy_if_fits(value, buf, cap);
}

int plat_registry_key_exists(void) {
  registry_reader f;
  return f.is_open() ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Environment

char** plat_environment(void) { return environ; }

// ---------------------------------------------------------------------------
// Console

namespace {

// The controlling terminal, opened once and kept for the process's life.
int console_fd(void) {
  static int fd = -1;
  if (fd < 0) fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return fd;
}

}  // namespace

int plat_read_key_noecho(void) {
  // A prompt written to standard output just before must show first.
  fflush(stdout);
  int fd = console_fd();
  if (fd < 0) return -1;
  struct termios saved;
  if (tcgetattr(fd, &saved) != 0) return -1;
  struct termios raw = saved;
  raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ECHONL);
  // Enter must arrive as a carriage return, unchanged.
  raw.c_iflag &= ~(tcflag_t)(ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: keys typed ahead must not be thrown away.
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return -1;
  unsigned char byte = 0;
  ssize_t n;
  do {
    n = read(fd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  tcsetattr(fd, TCSANOW, &saved);
  return n == 1 ? (int)byte : -1;
}

void plat_console_put(char c) {
  fflush(stdout);
  int fd = console_fd();
  if (fd >= 0) {
    ssize_t n;
    do {
      n = write(fd, &c, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1) return;
  }
  putchar((unsigned char)c);
  fflush(stdout);
}

// ---------------------------------------------------------------------------
// Account

int plat_account_name_and_domain(char* name, size_t* name_cap, char* domain,
                                 size_t* domain_cap) {
  if (name == nullptr || name_cap == nullptr || domain == nullptr ||
      domain_cap == nullptr) {
    return 0;
  }
  struct passwd* pw = getpwuid(geteuid());
  if (pw == nullptr || pw->pw_name == nullptr) return 0;
  // Host names are at most HOST_NAME_MAX bytes; the buffer leaves room for a
  // terminator that gethostname may omit when it cuts the name.
  char host[HOST_NAME_MAX + 2];
  if (gethostname(host, sizeof host - 1) != 0) return 0;
  host[sizeof host - 1] = '\0';
  char* dot = strchr(host, '.');
  if (dot != nullptr) *dot = '\0';
  size_t name_len = strlen(pw->pw_name);
  size_t domain_len = strlen(host);
  if (name_len >= *name_cap || domain_len >= *domain_cap) return 0;
  memcpy(name, pw->pw_name, name_len + 1);
  memcpy(domain, host, domain_len + 1);
  *name_cap = name_len;
  *domain_cap = domain_len;
  return 1;
}

// ---------------------------------------------------------------------------
// Shared memory, named locks and old-style files: the tables live in private
// memory here, so none of these is available.

void* plat_new_security_descriptor(void) { return nullptr; }

void plat_free_security_descriptor(void*) {}

plat_handle plat_create_shared_memory(const char*, uint32_t, void*,
                                      int* already_existed) {
  if (already_existed != nullptr) *already_existed = 0;
  return PLAT_NO_HANDLE;
}

void* plat_map_shared_memory(plat_handle) { return nullptr; }

int plat_commit_shared_memory(void*, size_t, int) { return 0; }

void plat_unmap_shared_memory(void*) {}

void plat_close_handle(plat_handle) {}

plat_handle plat_acquire_named_lock(const char*, void*, uint32_t,
                                    int* timed_out) {
  if (timed_out != nullptr) *timed_out = 0;
  return PLAT_NO_HANDLE;
}

void plat_release_named_lock(plat_handle) {}

plat_handle plat_old_file_open_read(const char*) { return PLAT_NO_HANDLE; }

long plat_old_file_read(plat_handle, void*, long) { return -1; }

int plat_old_file_rewind(plat_handle) { return 0; }

void plat_old_file_close(plat_handle) {}

// ---------------------------------------------------------------------------
// The system's ANSI code page

int plat_is_lead_byte(unsigned char) { return 0; }

namespace {

int is_high_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
int is_low_surrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Converts the units under the current locale, writing at out when it is
// not null. Returns the bytes the result takes; *substituted becomes 1 when
// a unit did not convert.
size_t convert_units(const tarvo_wchar* units, size_t count, char* out,
                     char substitute, int* substituted) {
  mbstate_t state;
  memset(&state, 0, sizeof state);
  size_t n = 0;
  for (size_t i = 0; i < count; i++) {
    uint32_t c = units[i];
    if (is_high_surrogate(c) && i + 1 < count &&
        is_low_surrogate(units[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      i++;
    }
    char bytes[MB_LEN_MAX];
    // A surrogate left on its own is no character; some C libraries would
    // encode it all the same.
    size_t len = (is_high_surrogate(c) || is_low_surrogate(c))
                     ? (size_t)-1
                     : wcrtomb(bytes, (wchar_t)c, &state);
    if (len == (size_t)-1) {
      memset(&state, 0, sizeof state);
      bytes[0] = substitute;
      len = 1;
      *substituted = 1;
    }
    if (out != nullptr) memcpy(out + n, bytes, len);
    n += len;
  }
  return n;
}

}  // namespace

size_t plat_wide_to_ansi(const tarvo_wchar* units, size_t count, char* out,
                         size_t cap, char substitute,
                         int32_t* used_substitute) {
  if (used_substitute != nullptr) *used_substitute = 0;
  if (units == nullptr || count == 0 || count > (size_t)INT_MAX) return 0;
  if (out == nullptr) cap = 0;
  // Measured first: as with the system call, a result that does not fit is
  // not written at all.
  int substituted = 0;
  size_t need = convert_units(units, count, nullptr, substitute, &substituted);
  if (used_substitute != nullptr) *used_substitute = substituted;
  if (cap == 0) return need;
  if (need > cap) return 0;
  return convert_units(units, count, out, substitute, &substituted);
}

// ---------------------------------------------------------------------------
// Sockets

int plat_socket_startup(void) { return 1; }

plat_socket plat_tcp_socket(void) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return fd < 0 ? PLAT_NO_SOCKET : (plat_socket)fd;
}

int plat_connect_loopback(plat_socket s, int port) {
  if (s == PLAT_NO_SOCKET || port < 0 || port > 65535) {
    errno = EINVAL;
    return 0;
  }
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons((uint16_t)port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect((int)s, (const struct sockaddr*)&addr, sizeof addr) == 0 ? 1
                                                                          : 0;
}

long plat_send(plat_socket s, const void* data, size_t count) {
  if (s == PLAT_NO_SOCKET) {
    errno = EBADF;
    return -1;
  }
  ssize_t n;
  do {
    n = send((int)s, data, count, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : (long)n;
}

namespace {

// Sends all count bytes at data: 1, or 0 when the connection failed.
int send_all(plat_socket s, const unsigned char* data, size_t count) {
  for (size_t at = 0; at < count;) {
    const long n = plat_send(s, data + at, count - at);
    if (n <= 0) return 0;
    at += (size_t)n;
  }
  return 1;
}

// Sends count bytes of the file by reads into a buffer and sends, as
// plat_send_file says.
int64_t send_file_by_copies(plat_socket s, int fd, size_t count) {
  unsigned char buffer[65536];
  size_t sent = 0;
  while (sent < count) {
    size_t want = count - sent < sizeof buffer ? count - sent : sizeof buffer;
    ssize_t got;
    do {
      got = read(fd, buffer, want);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) break;  // the file ended or cannot be read further
    if (!send_all(s, buffer, (size_t)got)) return -1;
    sent += (size_t)got;
  }
  return (int64_t)sent;
}

// The file's bytes by sendfile, falling back to copies, as plat_send_file
// says. SIGPIPE must be held back by the caller: sendfile has no
// MSG_NOSIGNAL.
int64_t send_file_pages(plat_socket s, int fd, size_t count) {
  size_t sent = 0;
  while (sent < count) {
    // At most 1 GiB a call: sendfile moves less than 2 GiB at once anyway.
    const size_t left = count - sent;
    const ssize_t n =
        sendfile((int)s, fd, nullptr, left < 0x40000000 ? left : 0x40000000);
    if (n > 0) {
      sent += (size_t)n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A file that sendfile cannot take, a read error or a failed
      // connection: the rest sent by copies, from where sendfile stopped,
      // tells them apart (a read error ends the file, a send error fails).
      const int64_t rest = send_file_by_copies(s, fd, left);
      if (rest < 0) return -1;
      sent += (size_t)rest;
    }
    break;  // the file ended, or the copies sent what there was
  }
  return (int64_t)sent;
}

void set_cork(plat_socket s, int on) {
  // Only a delay is lost should it fail: the bytes are the same.
  (void)setsockopt((int)s, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
}

}  // namespace

int64_t plat_send_file(plat_socket s, const void* head, size_t head_bytes,
                       FILE* f, size_t count) {
  if (s == PLAT_NO_SOCKET) {
    errno = EBADF;
    return -1;
  }
  // Corked, the head and the file leave in full segments; uncorking sends
  // the last part at once instead of holding it for the peer's delayed
  // acknowledgement (Nagle).
  set_cork(s, 1);
  sigset_t pipe_signal;
  sigset_t old_mask;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  const int64_t sent =
      send_all(s, (const unsigned char*)head, head_bytes)
          ? send_file_pages(s, fileno(f), count)
          : -1;
  const int error = errno;
  // A SIGPIPE that sendfile raised is taken before the mask is put back.
  if (!sigismember(&old_mask, SIGPIPE)) {
    sigset_t pending;
    const struct timespec no_wait = {0, 0};
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
      sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  set_cork(s, 0);
  errno = error;
  return sent;
}

long plat_recv(plat_socket s, void* data, size_t count) {
  if (s == PLAT_NO_SOCKET) {
    errno = EBADF;
    return -1;
  }
  ssize_t n;
  do {
    n = recv((int)s, data, count, 0);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : (long)n;
}

void plat_close_socket(plat_socket s) {
  if (s != PLAT_NO_SOCKET) close((int)s);
}

// ---------------------------------------------------------------------------
// Console text

void plat_print_wide_line(const tarvo_wchar* text, int to_stderr) {
  FILE* stream = to_stderr ? stderr : stdout;
  size_t count = 0;
  while (text[count] != 0) ++count;
  if (count > 0) {
    const size_t need = plat_wide_to_ansi(text, count, nullptr, 0, '*', nullptr);
    char* bytes = need > 0 ? (char*)malloc(need) : nullptr;
    if (bytes != nullptr) {
      const size_t written =
          plat_wide_to_ansi(text, count, bytes, need, '*', nullptr);
      fwrite(bytes, 1, written, stream);
      free(bytes);
    }
  }
  fputc('\n', stream);
}
