// Reads a whole catalog file into memory.
#ifndef TOOLS_NLSPRINT_READ_CATALOG_H_
#define TOOLS_NLSPRINT_READ_CATALOG_H_

#include <stddef.h>

// Reads the open file fd from its position to its end into a new buffer
// (*bytes, owned by the caller, freed with free) of *size bytes. The buffer
// has at least one byte more than the data, and that byte is zero, so a
// scan that looks one byte past a lead byte stays inside it. Returns 1, or
// 0 (nothing allocated) on a read error or when memory runs out: a catalog
// read only in part would make a cache that lacks messages for good.
[[nodiscard]] int read_catalog(int fd, unsigned char** bytes, size_t* size);

#endif  // TOOLS_NLSPRINT_READ_CATALOG_H_
