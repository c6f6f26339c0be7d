// Paths built piece by piece into fixed buffers that never overflow.
#ifndef TOOLS_NLSPRINT_PATH_BUFFER_H_
#define TOOLS_NLSPRINT_PATH_BUFFER_H_

#include <stddef.h>

#include <initializer_list>

// Writes the pieces one after the other into path (cap bytes) with a
// terminating zero. Returns 1, or 0 when they do not fit; path is then the
// empty string, which names no file, so that a path too long for its buffer
// is never opened cut short.
[[nodiscard]] int path_join(char* path, size_t cap,
                            std::initializer_list<const char*> pieces);

#endif  // TOOLS_NLSPRINT_PATH_BUFFER_H_
