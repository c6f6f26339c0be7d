/*
 * Turns the start of LANG into a language code, a double-byte flag and a catalog code page, and
 * builds the cache file suffix from the terminal and catalog code pages.
 */
#include "tools/nlsprint/language.h"

#include <stdio.h>
#include <string.h>

namespace {

bool starts_with(const char* text, const char* prefix) {
  // Compares only the prefix's length and is case-sensitive, so "de_AT" matches "de" but "DE_de"
  // does not.
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

nls_language make(const char* code, int double_byte, uint32_t code_page) {
  nls_language language;
  // code holds four characters and a zero; every code passed here fits.
  snprintf(language.code, sizeof language.code, "%s", code);
  language.double_byte = double_byte;
  language.code_page = code_page;
  return language;
}

}  // namespace

// The tests run in this order on the beginning of the value, so "zh_TW",
// "zhTW" and "zh_T..." are Traditional Chinese, and every other "zh..."
// (zh_HK and zh_SG included) is Simplified Chinese.
nls_language language_from_lang(const char* lang) {
  if (lang == nullptr) return make("en", 0, 1252);
  if (starts_with(lang, "zh")) {
    if (starts_with(lang, "zhTW") || starts_with(lang, "zh_T")) {
      return make("zhTW", 1, 950);
    }
    return make("zhCN", 1, 1381);
  }
  if (starts_with(lang, "de")) return make("de", 0, 1252);
  if (starts_with(lang, "en")) return make("en", 0, 1252);
  if (starts_with(lang, "es")) return make("es", 0, 1252);
  if (starts_with(lang, "fr")) return make("fr", 0, 1252);
  if (starts_with(lang, "ja")) return make("ja", 1, 942);
  if (starts_with(lang, "ko")) return make("ko", 1, 949);
  return make("en", 0, 1252);
}

int cache_suffix(uint32_t terminal_code_page, uint32_t catalog_code_page,
                 const char* codeset, char* suffix, size_t cap) {
  int length;
  if (terminal_code_page == catalog_code_page) {
    length = snprintf(suffix, cap, "%s", "");
  } else if (terminal_code_page != 0) {
    length = snprintf(suffix, cap, "%lu",
                      static_cast<unsigned long>(terminal_code_page));
  } else {
    length = snprintf(suffix, cap, "%s", codeset != nullptr ? codeset : "");
  }
  // snprintf returns the length it wanted, so a cut text shows as length >= cap: terminal page
  // 1252 with cap 4 gives 4 and fails, and cap 0 fails even for the empty suffix.
  if (length < 0 || static_cast<size_t>(length) >= cap) {
    if (cap > 0) suffix[0] = 0;
    return 0;
  }
  return 1;
}
