// nlsprint's code page objects and its conversion to the terminal. The static
// objects (1252, 942, 949, 1381, 950, the default code page, 37, 819) exist
// for the whole run but are never loaded: nlsprint makes its own with
// make_cp_tables. Tables are the files cp<n>.uni in the current directory.
#ifndef COMMON_CODEPAGE_NLSPRINT_CODE_PAGES_H_
#define COMMON_CODEPAGE_NLSPRINT_CODE_PAGES_H_

#include <stdint.h>
#include <wchar.h>

// Sets the C library's LC_CTYPE from the environment as setlocale(LC_ALL,
// "") would (set_ctype_from_environment) and returns 950 when its codeset
// is Big5 ("big5", "Big5", or "BIG5" as the GNU C library names it;
// case is ignored), else 0: no table for the terminal.
[[nodiscard]] uint32_t default_codepage(void);

// Writes the multibyte form of character under the current C locale at out
// (room for MB_CUR_MAX bytes) and returns its length; a character the locale
// cannot show is written as the one byte substitute, *flag (not null) is set
// to 1 and 1 is returned. *flag is never cleared.
int wchar_to_local(wchar_t character, char* out, char substitute,
                   int32_t* flag);

#endif  // COMMON_CODEPAGE_NLSPRINT_CODE_PAGES_H_
