// Puts a cache file in place: whole or not at all.
#ifndef TOOLS_NLSPRINT_CACHE_FILE_H_
#define TOOLS_NLSPRINT_CACHE_FILE_H_

#include <stddef.h>

// Writes size bytes as the file path. The file appears under path only
// once all its bytes are written, so that neither a run that dies midway
// nor runs at the same time leave a cut or empty cache for later runs to
// read. Nothing is flushed to disk (a power loss may lose or cut the
// newest cache; cache_file.cpp says why). A name
// already at path is replaced, unless it has meanwhile become a readable
// file (a run at the same time put its whole cache there), which is kept.
// Returns 1, or 0 when the file cannot be written whole (a full disk, a
// file-size limit, a write error, no folder): path is then as it
// was, and no file of this call is left in its folder. Files that ended
// runs left in the folder under the cache's temporary names
// (stale_temporaries.h) are removed on the way.
[[nodiscard]] int write_cache_file(const char* path, const unsigned char* bytes,
                                   size_t size);

#endif  // TOOLS_NLSPRINT_CACHE_FILE_H_
