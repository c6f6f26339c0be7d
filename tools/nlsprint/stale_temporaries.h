// The names under which a cache is written when it cannot be written as an
// unnamed file: the cache's own name, a dot and the writer's process id
// (".qafnlsdeUTF-8.4711"), and the removal of those that a run left when it
// died.
#ifndef TOOLS_NLSPRINT_STALE_TEMPORARIES_H_
#define TOOLS_NLSPRINT_STALE_TEMPORARIES_H_

#include <stddef.h>
#include <sys/types.h>

// Writes cache_name + "." + pid in decimal into name (cap bytes). Returns
// 1, or 0 when it does not fit (name is then the empty string).
[[nodiscard]] int temporary_name(const char* cache_name, pid_t pid, char* name,
                                 size_t cap);

// Removes, in the directory open as dir_fd (read from its start through
// dir_fd, whose position is left at the end), every regular file named
// cache_name + "." + a process id (decimal, no sign, no leading zero) whose
// process no longer exists (kill(pid, 0) fails with ESRCH), and the one of
// this process's own id, which a process of the same id left before.
// Symbolic links, other kinds of file and every other name are left alone;
// nothing is followed. Failures are ignored: a file left is tried again by
// the next build.
void remove_stale_temporaries(int dir_fd, const char* cache_name);

#endif  // TOOLS_NLSPRINT_STALE_TEMPORARIES_H_
