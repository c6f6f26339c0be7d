// The platform layer over Win32.
#include "common/platform/platform.h"

#include <windows.h>

int plat_executable_path(char* buf, size_t cap) {
  if (cap == 0) return 0;
  DWORD room = cap > 0xFFFFFFFFu ? 0xFFFFFFFFu : (DWORD)cap;
  DWORD n = GetModuleFileNameA(NULL, buf, room);
  // A path that does not fit comes back cut to room - 1 characters.
  if (n == 0 || n >= room) {
    buf[0] = '\0';
    return 0;
  }
  return 1;
}
