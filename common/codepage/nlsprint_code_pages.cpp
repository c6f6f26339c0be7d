// nlsprint's side of the code page library: its static code page objects,
// the terminal's code page as the default, tables as cp<n>.uni in the current
// directory, and the conversion of one wide character to the terminal's
// locale. nlsprint runs on Linux only, so this file calls the C library's
// locale functions itself.
#include "common/codepage/nlsprint_code_pages.h"

#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/codepage/code_page_policy.h"
#include "common/codepage/cp_tables.h"
#include "common/codepage/nlsprint_locale.h"
#include "common/platform/platform.h"

namespace {

// Constructed before main in this order, destroyed at exit in reverse; never
// loaded, as nlsprint makes its own objects with make_cp_tables.
cp_tables cp_1252(1252);
cp_tables cp_942(942);
cp_tables cp_949(949);
cp_tables cp_1381(1381);
cp_tables cp_950(950);
cp_tables cp_default(0);
cp_tables cp_37(37);
cp_tables cp_819(819);

// ASCII letters only, so that the result does not depend on the locale.
bool equal_ignoring_ascii_case(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    const char ca = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
    const char cb = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
    if (ca != cb) return false;
  }
  return *a == *b;
}

}  // namespace

// The GNU C library names the codeset of a Big5 locale "BIG5"; other systems
// say "big5" or "Big5". Any spelling counts, so that a Big5 terminal is
// recognised wherever nlsprint runs.
uint32_t default_codepage(void) {
  (void)set_ctype_from_environment();
  const char* codeset = nl_langinfo(CODESET);
  if (codeset != nullptr && equal_ignoring_ascii_case(codeset, "big5")) {
    return 950;
  }
  return 0;
}

uint32_t cp_default_code_page(void) { return default_codepage(); }

// The current directory, a slash, then "cp" + the code page in decimal +
// ".uni". The folder part is taken whole: a slash byte never occurs inside
// a multibyte character of any locale charset, whereas reading the bytes
// 0x82 to 0xFD as lead bytes would swallow the appended slash after a UTF-8
// folder name whose last byte lies in that range (U+4E2D ends in 0xAD) and
// put the table in the wrong folder. Before that LC_CTYPE is set from the
// environment, so a load leaves the environment's codeset in force.
int cp_table_file_path(uint32_t code_page, char* path, size_t cap,
                       char* object_name, size_t name_cap) {
  (void)set_ctype_from_environment();
  char folder[256];
  if (!plat_current_directory(folder, sizeof folder)) return 0;
  char file_name[32];
  snprintf(file_name, sizeof file_name, "cp%lu.uni",
           static_cast<unsigned long>(code_page));
  const int path_length = snprintf(path, cap, "%s/%s", folder, file_name);
  if (path_length < 0 || static_cast<size_t>(path_length) >= cap) return 0;
  const int name_length = snprintf(object_name, name_cap, "QAF%s", file_name);
  if (name_length < 0 || static_cast<size_t>(name_length) >= name_cap) {
    return 0;
  }
  return 1;
}

int wchar_to_local(wchar_t character, char* out, char substitute,
                   int32_t* flag) {
  const int length = wctomb(out, character);
  if (length < 0) {
    out[0] = substitute;
    *flag = 1;
    return 1;
  }
  return length;
}
