// The language of a run and the file names that follow from it: the
// language code from LANG, whether the language is written with a
// double-byte code page, the code page its catalog is written in, and the
// suffix that names the cache file for one terminal character set.
#ifndef TOOLS_NLSPRINT_LANGUAGE_H_
#define TOOLS_NLSPRINT_LANGUAGE_H_

#include <stddef.h>
#include <stdint.h>

struct nls_language {
  char code[5];        // "en", "de", "es", "fr", "ja", "ko", "zhCN", "zhTW"
  int double_byte;     // 1 for ja, ko, zhCN and zhTW
  uint32_t code_page;  // the catalog code page: 1252, 942, 949, 1381, 950
};

// The language for the value of LANG (null when it is not set). Anything
// not recognised is English.
nls_language language_from_lang(const char* lang);

// The cache file suffix into suffix (cap bytes) for the terminal code page
// (0 when none), the catalog code page and the locale's codeset name (null
// or empty when none): nothing when the two code pages are equal, else the
// terminal code page in decimal when there is one, else the codeset.
// Returns 1, or 0 (and an empty suffix) when it does not fit.
[[nodiscard]] int cache_suffix(uint32_t terminal_code_page,
                               uint32_t catalog_code_page, const char* codeset,
                               char* suffix, size_t cap);

#endif  // TOOLS_NLSPRINT_LANGUAGE_H_
