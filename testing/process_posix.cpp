// The POSIX side of the process helpers, and what only POSIX offers.
#include "testing/process.h"

#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/process_posix.h"

bool limit_address_space_growth(size_t bytes) {
  FILE* status = fopen("/proc/self/status", "r");
  if (!status) return false;
  char line[256];
  unsigned long long kib = 0;
  while (fgets(line, sizeof line, status)) {
    // VmSize is the virtual size in KiB; the loop stops at the first matching line, and kib stays
    // 0 when none matches.
    if (sscanf(line, "VmSize: %llu kB", &kib) == 1) break;
  }
  fclose(status);
  if (kib == 0) return false;
  rlimit limit;
  // Soft and hard limits both; e.g. 200000 kB now and bytes 1048576 give 204800000 + 1048576 =
  // 205848576.
  limit.rlim_cur = limit.rlim_max = (rlim_t)(kib * 1024 + bytes);
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

bool leave_controlling_terminal() { return setsid() >= 0; }

bool running_as_root() { return geteuid() == 0; }

bool nobody_exists() { return getpwnam("nobody") != nullptr; }

bool become_nobody() {
  const passwd* nobody = getpwnam("nobody");
  // The group goes first: after setuid a non-root process could no longer change it.
  return nobody != nullptr && setgid(nobody->pw_gid) == 0 &&
         setuid(nobody->pw_uid) == 0;
}

bool can_enter(const std::string& folder) {
  return access(folder.c_str(), X_OK) == 0;
}

std::string account_name() {
  const passwd* account = getpwuid(geteuid());
  return account != nullptr ? account->pw_name : "";
}

std::string short_host_name() {
  char host[256] = "";
  // One byte is held back so host stays terminated when the name fills the buffer; strcspn cuts at
  // the first dot.
  if (gethostname(host, sizeof host - 1) != 0) return "";
  host[strcspn(host, ".")] = '\0';
  return host;
}

paused_child::paused_child() {
  // Flushing before fork keeps buffered output from being written by both processes.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    pause();
    _exit(0);
  }
  if (pid > 0) id_ = (unsigned long)pid;
}

paused_child::~paused_child() {
  if (id_ == 0) return;
  kill((pid_t)id_, SIGKILL);
  waitpid((pid_t)id_, nullptr, 0);
}

unsigned long ended_process_id() {
  pid_t pid = fork();
  // The child is reaped before returning, so the id names a process that has ended.
  if (pid == 0) _exit(0);
  if (pid < 0) return 0;
  int status = 0;
  waitpid(pid, &status, 0);
  return (unsigned long)pid;
}

int run_with_file_size_limit(size_t bytes, const std::function<int()>& body,
                             unsigned long* child_id) {
  *child_id = 0;
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    struct rlimit small = {(rlim_t)bytes, (rlim_t)bytes};
    // Ignoring SIGXFSZ makes a write past the limit fail instead of killing the child; exit code
    // 255 marks a failed setup, which the parent reports as -1.
    signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(255);
    _exit(body());
  }
  *child_id = (unsigned long)child;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) == 255)
    return -1;
  return WEXITSTATUS(status);
}

scoped_file_size_limit::scoped_file_size_limit(size_t bytes) {
  struct rlimit saved;
  if (getrlimit(RLIMIT_FSIZE, &saved) != 0) return;
  old_soft_ = (unsigned long long)saved.rlim_cur;
  old_handler_ = signal(SIGXFSZ, SIG_IGN);
  saved_ = true;
  struct rlimit small = saved;
  // Only the soft limit is lowered; the hard one is kept so end() can raise it back.
  small.rlim_cur = (rlim_t)bytes;
  ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
}

scoped_file_size_limit::~scoped_file_size_limit() { end(); }

bool scoped_file_size_limit::end() {
  if (!saved_) return true;
  // Cleared first, so a second end() or the destructor after end() does nothing.
  saved_ = false;
  struct rlimit limit;
  bool restored = getrlimit(RLIMIT_FSIZE, &limit) == 0;
  if (restored) {
    limit.rlim_cur = (rlim_t)old_soft_;
    restored = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  signal(SIGXFSZ, old_handler_);
  return restored;
}

unsigned set_file_mode_mask(unsigned mask) {
  return (unsigned)umask((mode_t)mask);
}
