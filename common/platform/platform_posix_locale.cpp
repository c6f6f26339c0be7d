// The locale calls of the POSIX platform layer: a Windows language
// identifier from the locale environment, an ANSI code page number from the
// locale's codeset.
#include "common/platform/platform.h"

#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr unsigned ENGLISH_UNITED_STATES = 0x0409;

// What Windows reports for a locale that has no identifier of its own
// (LOCALE_CUSTOM_UNSPECIFIED). Its primary language 0x00 (neutral) is no
// language a caller knows, so callers fall back to their default language.
constexpr unsigned CUSTOM_UNSPECIFIED = 0x1000;

// One locale name mapped to its Windows language identifier (primary
// language in the low 10 bits, sub-language above). An empty territory is
// the language's default, used for a name without territory or with one the
// table does not list. A modifier, when given, must match too.
struct language_row {
  const char* language;
  const char* territory;
  const char* modifier;
  unsigned id;
};

const language_row LANGUAGES[] = {
    {"af", "", "", 0x0436},
    {"am", "", "", 0x045E},
    {"ar", "", "", 0x0401},  // Saudi Arabia
    {"ar", "IQ", "", 0x0801},
    {"ar", "EG", "", 0x0C01},
    {"ar", "LY", "", 0x1001},
    {"ar", "DZ", "", 0x1401},
    {"ar", "MA", "", 0x1801},
    {"ar", "TN", "", 0x1C01},
    {"ar", "OM", "", 0x2001},
    {"ar", "YE", "", 0x2401},
    {"ar", "SY", "", 0x2801},
    {"ar", "JO", "", 0x2C01},
    {"ar", "LB", "", 0x3001},
    {"ar", "KW", "", 0x3401},
    {"ar", "AE", "", 0x3801},
    {"ar", "BH", "", 0x3C01},
    {"ar", "QA", "", 0x4001},
    {"az", "", "", 0x042C},
    {"be", "", "", 0x0423},
    {"bg", "", "", 0x0402},
    {"bn", "", "", 0x0445},
    {"bn", "BD", "", 0x0845},
    // Bosnian, Croatian and Serbian share the primary language 0x1A.
    {"bs", "", "", 0x141A},
    {"ca", "", "", 0x0403},
    {"cs", "", "", 0x0405},
    {"cy", "", "", 0x0452},
    {"da", "", "", 0x0406},
    {"de", "", "", 0x0407},
    {"de", "CH", "", 0x0807},
    {"de", "AT", "", 0x0C07},
    {"de", "LU", "", 0x1007},
    {"de", "LI", "", 0x1407},
    {"el", "", "", 0x0408},
    {"en", "", "", 0x0409},
    {"en", "GB", "", 0x0809},
    {"en", "AU", "", 0x0C09},
    {"en", "CA", "", 0x1009},
    {"en", "NZ", "", 0x1409},
    {"en", "IE", "", 0x1809},
    {"en", "ZA", "", 0x1C09},
    {"en", "JM", "", 0x2009},
    {"en", "BZ", "", 0x2809},
    {"en", "TT", "", 0x2C09},
    {"en", "ZW", "", 0x3009},
    {"en", "PH", "", 0x3409},
    {"en", "IN", "", 0x4009},
    {"en", "MY", "", 0x4409},
    {"en", "SG", "", 0x4809},
    {"es", "", "", 0x040A},
    {"es", "ES", "", 0x0C0A},  // modern sort, the Windows default for Spain
    {"es", "MX", "", 0x080A},
    {"es", "GT", "", 0x100A},
    {"es", "CR", "", 0x140A},
    {"es", "PA", "", 0x180A},
    {"es", "DO", "", 0x1C0A},
    {"es", "VE", "", 0x200A},
    {"es", "CO", "", 0x240A},
    {"es", "PE", "", 0x280A},
    {"es", "AR", "", 0x2C0A},
    {"es", "EC", "", 0x300A},
    {"es", "CL", "", 0x340A},
    {"es", "UY", "", 0x380A},
    {"es", "PY", "", 0x3C0A},
    {"es", "BO", "", 0x400A},
    {"es", "SV", "", 0x440A},
    {"es", "HN", "", 0x480A},
    {"es", "NI", "", 0x4C0A},
    {"es", "PR", "", 0x500A},
    {"es", "US", "", 0x540A},
    {"et", "", "", 0x0425},
    {"eu", "", "", 0x042D},
    {"fa", "", "", 0x0429},
    {"fi", "", "", 0x040B},
    {"fo", "", "", 0x0438},
    {"fr", "", "", 0x040C},
    {"fr", "BE", "", 0x080C},
    {"fr", "CA", "", 0x0C0C},
    {"fr", "CH", "", 0x100C},
    {"fr", "LU", "", 0x140C},
    {"fr", "MC", "", 0x180C},
    // The product files Frisian under primary 0x29 (its "fy" catalogs), so a
    // Frisian locale maps there, not to Windows' own Frisian number 0x62.
    {"fy", "", "", 0x0429},
    {"ga", "", "", 0x083C},
    {"gl", "", "", 0x0456},
    {"gu", "", "", 0x0447},
    {"he", "", "", 0x040D},
    {"hi", "", "", 0x0439},
    {"hr", "", "", 0x041A},
    {"hr", "BA", "", 0x101A},
    {"hu", "", "", 0x040E},
    {"hy", "", "", 0x042B},
    {"id", "", "", 0x0421},
    {"in", "", "", 0x0421},  // the former code of Indonesian
    {"is", "", "", 0x040F},
    {"it", "", "", 0x0410},
    {"it", "CH", "", 0x0810},
    {"iw", "", "", 0x040D},  // the former code of Hebrew
    {"ja", "", "", 0x0411},
    {"ka", "", "", 0x0437},
    {"kk", "", "", 0x043F},
    {"km", "", "", 0x0453},
    {"kn", "", "", 0x044B},
    {"ko", "", "", 0x0412},
    {"lb", "", "", 0x046E},
    {"lt", "", "", 0x0427},
    {"lv", "", "", 0x0426},
    {"mk", "", "", 0x042F},
    {"ml", "", "", 0x044C},
    {"mn", "", "", 0x0450},
    {"mr", "", "", 0x044E},
    {"ms", "", "", 0x043E},
    {"ms", "BN", "", 0x083E},
    {"mt", "", "", 0x043A},
    {"nb", "", "", 0x0414},
    {"nl", "", "", 0x0413},
    {"nl", "BE", "", 0x0813},
    {"nn", "", "", 0x0814},
    {"no", "", "", 0x0414},
    {"pa", "", "", 0x0446},
    {"pl", "", "", 0x0415},
    {"pt", "", "", 0x0416},  // sub-language 1 is Brazil
    {"pt", "PT", "", 0x0816},
    {"ro", "", "", 0x0418},
    {"ro", "MD", "", 0x0818},
    {"ru", "", "", 0x0419},
    {"ru", "MD", "", 0x0819},
    {"se", "", "", 0x043B},
    {"sk", "", "", 0x041B},
    {"sl", "", "", 0x0424},
    {"sq", "", "", 0x041C},
    {"sr", "", "", 0x281A},  // Cyrillic, Serbia
    {"sr", "", "latin", 0x241A},
    {"sr", "ME", "", 0x301A},
    {"sr", "ME", "latin", 0x2C1A},
    {"sv", "", "", 0x041D},
    {"sv", "FI", "", 0x081D},
    {"sw", "", "", 0x0441},
    {"ta", "", "", 0x0449},
    {"te", "", "", 0x044A},
    {"th", "", "", 0x041E},
    {"tr", "", "", 0x041F},
    {"tt", "", "", 0x0444},
    {"uk", "", "", 0x0422},
    {"ur", "", "", 0x0420},
    {"uz", "", "", 0x0443},
    {"vi", "", "", 0x042A},
    {"zh", "", "", 0x0804},  // without territory: Chinese as in China
    {"zh", "TW", "", 0x0404},
    {"zh", "CN", "", 0x0804},
    {"zh", "HK", "", 0x0C04},
    {"zh", "SG", "", 0x1004},
    {"zh", "MO", "", 0x1404},
};

int ascii_lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Compares the n bytes at text with the whole of word, ignoring ASCII case.
int part_equals(const char* text, size_t n, const char* word) {
  if (strlen(word) != n) return 0;
  for (size_t i = 0; i < n; i++) {
    if (ascii_lower((unsigned char)text[i]) !=
        ascii_lower((unsigned char)word[i])) {
      return 0;
    }
  }
  return 1;
}

// The parts of language[_territory][.codeset][@modifier], as offsets and
// lengths into the name.
struct locale_parts {
  const char* language;
  size_t language_len;
  const char* territory;
  size_t territory_len;
  const char* modifier;
  size_t modifier_len;
};

locale_parts split_locale_name(const char* name) {
  locale_parts parts = {name, strcspn(name, "_.@"), "", 0, "", 0};
  const char* rest = name + parts.language_len;
  if (*rest == '_') {
    parts.territory = rest + 1;
    parts.territory_len = strcspn(parts.territory, ".@");
    rest = parts.territory + parts.territory_len;
  }
  const char* at = strchr(rest, '@');
  if (at != nullptr) {
    parts.modifier = at + 1;
    parts.modifier_len = strlen(parts.modifier);
  }
  return parts;
}

unsigned language_id_for(const char* name) {
  locale_parts parts = split_locale_name(name);
  if (part_equals(parts.language, parts.language_len, "C") ||
      part_equals(parts.language, parts.language_len, "POSIX")) {
    return ENGLISH_UNITED_STATES;
  }
  // The best row has the language, then the territory (or the default), then
  // the modifier (or none).
  const language_row* best = nullptr;
  int best_score = -1;
  for (const language_row& row : LANGUAGES) {
    if (!part_equals(parts.language, parts.language_len, row.language)) {
      continue;
    }
    int score = 0;
    if (row.territory[0] != '\0') {
      if (!part_equals(parts.territory, parts.territory_len, row.territory)) {
        continue;
      }
      score += 2;
    }
    if (row.modifier[0] != '\0') {
      if (!part_equals(parts.modifier, parts.modifier_len, row.modifier)) {
        continue;
      }
      score += 1;
    }
    if (score > best_score) {
      best = &row;
      best_score = score;
    }
  }
  return best != nullptr ? best->id : CUSTOM_UNSPECIFIED;
}

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, as
// the C library chooses the locale of messages.
const char* messages_locale_name(void) {
  static const char* const VARIABLES[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* variable : VARIABLES) {
    const char* value = getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return nullptr;
}

struct code_page_row {
  const char* codeset;
  unsigned code_page;
};

const code_page_row CODE_PAGES[] = {
    {"UTF-8", 65001},
    {"ISO-8859-1", 1252},
    {"CP1252", 1252},
    {"BIG5", 950},
    {"GBK", 936},
    {"GB18030", 54936},
    {"GB2312", 20936},
    {"EUC-CN", 20936},
    {"EUC-JP", 51932},
    {"SHIFT_JIS", 932},
    {"EUC-KR", 51949},
    {"CP949", 949},
    {"ANSI_X3.4-1968", 1252},
};

constexpr unsigned DEFAULT_CODE_PAGE = 1252;

// Set when plat_ansi_code_page has set the character type from the
// environment and left the other categories for plat_complete_locale.
bool other_categories_pending = false;

}  // namespace

unsigned plat_user_language_id(void) {
  const char* name = messages_locale_name();
  if (name == nullptr) return ENGLISH_UNITED_STATES;
  return language_id_for(name);
}

unsigned plat_ansi_code_page(void) {
  // The locale stays set: the conversions to the console's code page run in
  // it afterwards. Only the character type decides the answer; the other
  // categories cost a dozen files to load and only the wording of system
  // errors reads one of them, so plat_complete_locale sets them when that
  // comes. The result is that of setlocale(LC_ALL, "") here: when some
  // category of the environment names a locale that does not exist, the
  // character type alone is set (the all-or-nothing LC_ALL call then changes
  // nothing); when the character type fails too, "C" decides, so the answer
  // never depends on a locale set earlier.
  other_categories_pending = setlocale(LC_CTYPE, "") != nullptr;
  if (!other_categories_pending) setlocale(LC_ALL, "C");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr) return DEFAULT_CODE_PAGE;
  for (const code_page_row& row : CODE_PAGES) {
    if (part_equals(codeset, strlen(codeset), row.codeset)) {
      return row.code_page;
    }
  }
  return DEFAULT_CODE_PAGE;
}

void plat_complete_locale(void) {
  if (!other_categories_pending) return;
  other_categories_pending = false;
  const int error = errno;  // callers are about to word it
  setlocale(LC_ALL, "");
  errno = error;
}
