// The POSIX side of the process helpers.
#include "testing/process.h"

#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

bool limit_address_space_growth(size_t bytes) {
  FILE* status = fopen("/proc/self/status", "r");
  if (!status) return false;
  char line[256];
  unsigned long long kib = 0;
  while (fgets(line, sizeof line, status)) {
    if (sscanf(line, "VmSize: %llu kB", &kib) == 1) break;
  }
  fclose(status);
  if (kib == 0) return false;
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = (rlim_t)(kib * 1024 + bytes);
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

bool leave_controlling_terminal() { return setsid() >= 0; }

bool running_as_root() { return geteuid() == 0; }

bool nobody_exists() { return getpwnam("nobody") != nullptr; }

bool become_nobody() {
  const passwd* nobody = getpwnam("nobody");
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
  if (gethostname(host, sizeof host - 1) != 0) return "";
  host[strcspn(host, ".")] = '\0';
  return host;
}
