// Everything the project asks of the operating system. One implementation per
// platform: platform_win32.cpp (Win32) and platform_posix.cpp (Linux and other
// POSIX systems); the build links exactly one. This header stays neutral: no
// system headers, plain types only.
#ifndef COMMON_PLATFORM_PLATFORM_H_
#define COMMON_PLATFORM_PLATFORM_H_

#include <stddef.h>

// The full path of the running executable, zero-terminated, into buf of cap
// bytes. Returns 1 when the path was found and fits, else 0 (buf then holds
// an empty text when cap > 0).
// Windows: GetModuleFileNameA. POSIX: the target of /proc/self/exe.
[[nodiscard]] int plat_executable_path(char* buf, size_t cap);

#endif  // COMMON_PLATFORM_PLATFORM_H_
