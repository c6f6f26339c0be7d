#include "tools/nlsprint/stale_temporaries.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process id that name carries after cache_name and a dot, or 0 when
// name is not of that exact form (or the number is no process id).
pid_t temporary_pid(const char* name, const char* cache_name) {
  const size_t prefix = strlen(cache_name);
  if (strncmp(name, cache_name, prefix) != 0 || name[prefix] != '.') return 0;
  const char* digits = name + prefix + 1;
  if (digits[0] < '1' || digits[0] > '9') return 0;
  long long pid = 0;
  for (const char* p = digits; *p != 0; ++p) {
    if (*p < '0' || *p > '9') return 0;
    pid = pid * 10 + (*p - '0');
    // Linux process ids stay below 2^22; anything longer is no id.
    if (pid > 0x7FFFFFFF) return 0;
  }
  return static_cast<pid_t>(pid);
}

}  // namespace

int temporary_name(const char* cache_name, pid_t pid, char* name, size_t cap) {
  const int length =
      snprintf(name, cap, "%s.%ld", cache_name, static_cast<long>(pid));
  if (length < 0 || static_cast<size_t>(length) >= cap) {
    if (cap > 0) name[0] = 0;
    return 0;
  }
  return 1;
}

void remove_stale_temporaries(int dir_fd, const char* cache_name) {
  // The entries are read through dir_fd itself (the calls that use it
  // afterwards take names relative to it, whatever its position), which
  // spares opening the folder again for a listing of its own.
  if (lseek(dir_fd, 0, SEEK_SET) != 0) return;
  const pid_t self = getpid();
  alignas(8) unsigned char entries[8192];
  for (;;) {
    const ssize_t got = getdents64(dir_fd, entries, sizeof entries);
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const dirent64* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      const pid_t pid = temporary_pid(entry->d_name, cache_name);
      if (pid == 0) continue;
      // A live process (EPERM: one of another user) may still be writing
      // its file. A process id is reused only after its process has ended,
      // so a file under this process's own id is an ended run's. A writer
      // that this check cannot see (another pid namespace sharing the
      // folder) loses at worst its rename: that run prints the English
      // text and no cache is ever cut.
      if (pid != self && !(kill(pid, 0) != 0 && errno == ESRCH)) continue;
      struct stat status;
      if (fstatat(dir_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(status.st_mode)) {
        continue;
      }
      // unlinkat removes the name itself, never what it might point at.
      unlinkat(dir_fd, entry->d_name, 0);
    }
  }
}
