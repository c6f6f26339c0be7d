// The Win32 side of the process helpers: most have nothing to do here.
#include "testing/process.h"

#include <windows.h>

bool limit_address_space_growth(size_t bytes) {
  (void)bytes;
  return true;
}

bool leave_controlling_terminal() { return false; }

bool running_as_root() { return false; }

bool nobody_exists() { return false; }

bool become_nobody() { return false; }

std::string account_name() { return ""; }

std::string short_host_name() { return ""; }

bool can_enter(const std::string& folder) {
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
