// The platform layer over POSIX.
#include "common/platform/platform.h"

#include <unistd.h>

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
