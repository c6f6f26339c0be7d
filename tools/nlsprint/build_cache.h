// Makes the cache file of a language for this terminal from the language's
// catalog (see cache_conversion.h for what the cache holds).
#ifndef TOOLS_NLSPRINT_BUILD_CACHE_H_
#define TOOLS_NLSPRINT_BUILD_CACHE_H_

#include <stdint.h>

// The terminal a cache is made for, as the run found it.
struct nls_terminal {
  uint32_t code_page;   // 950 for a Big5 terminal, else 0
  const char* codeset;  // the locale's codeset name; null when none
};

// Converts the catalog at catalog_path, written in catalog_code_page, for
// the terminal and writes the result as the file cache_path. The cache
// appears under its name only whole (cache_file.h), so that a reader finds
// either no cache or a whole one, also after a run that died, and runs that
// build the same cache at once leave one whole copy.
// Returns NLS_OK, NLS_NO_TABLE (the catalog code page's table does not
// load), NLS_NO_CATALOG (the catalog cannot be opened or read),
// NLS_CACHE_NOT_CREATED (the cache cannot be written whole or put in
// place: a full disk, a file-size limit, a write error) or
// NLS_NOT_CONVERTED; on every failure cache_path is left as it was.
[[nodiscard]] int build_cache(const nls_terminal* terminal, int double_byte,
                              uint32_t catalog_code_page,
                              const char* catalog_path, const char* cache_path);

#endif  // TOOLS_NLSPRINT_BUILD_CACHE_H_
