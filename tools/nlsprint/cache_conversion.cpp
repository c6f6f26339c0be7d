#include "tools/nlsprint/cache_conversion.h"

#include <limits.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "common/codepage/conversions.h"
#include "common/codepage/cp_tables.h"
#include "common/codepage/nlsprint_code_pages.h"
#include "tools/nlsprint/nlsprint_status.h"

namespace {

constexpr unsigned char SUBSTITUTE = '?';
constexpr unsigned char END_OF_FILE = 0x1A;

enum class output_rule { terminal_table, utf8_terminal, locale };

bool is_hex_digit(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F') ||
         (c >= L'a' && c <= L'f');
}

output_rule rule_for(const cache_target* target) {
  if (target->terminal_tables != nullptr && !target->double_byte) {
    return output_rule::terminal_table;
  }
  if (target->codeset != nullptr && !target->double_byte &&
      (strcmp(target->codeset, "UTF-8") == 0 ||
       strcmp(target->codeset, "utf8") == 0)) {
    return output_rule::utf8_terminal;
  }
  return output_rule::locale;
}

// Which characters 0-255 the current locale can show, asked once each
// rather than once per character of the catalog.
void characters_the_locale_shows(bool shows[256]) {
  char bytes[MB_LEN_MAX];
  for (int c = 0; c < 256; ++c) {
    int32_t substituted = 0;
    (void)wchar_to_local(static_cast<wchar_t>(c), bytes,
                         static_cast<char>(SUBSTITUTE), &substituted);
    shows[c] = substituted == 0;
  }
}

// Decodes the size bytes at catalog into characters (room for size + 1).
// Returns the count, or -1 when some byte sequence has no character (a lead
// byte that ends the catalog included) or the tables do not load.
ptrdiff_t decode(cp_tables* tables, const unsigned char* catalog, size_t size,
                 wchar_t* characters) {
  int32_t substituted = 0;
  const size_t converted =
      cp_text_to_wchar(tables, catalog, size, characters, size + 1,
                       static_cast<wchar_t>(SUBSTITUTE), &substituted);
  if (converted == 0 || substituted != 0) return -1;
  return static_cast<ptrdiff_t>(converted - 1);
}

__attribute__((noinline)) unsigned char* put_escape(unsigned char* out,
                                                    wchar_t c) {
  static const char HEX_DIGITS[] = "0123456789abcdef";
  const uint32_t value = static_cast<uint32_t>(c);
  out[0] = '\\';
  out[1] = 'u';
  out[2] = static_cast<unsigned char>(HEX_DIGITS[(value >> 12) & 0xF]);
  out[3] = static_cast<unsigned char>(HEX_DIGITS[(value >> 8) & 0xF]);
  out[4] = static_cast<unsigned char>(HEX_DIGITS[(value >> 4) & 0xF]);
  out[5] = static_cast<unsigned char>(HEX_DIGITS[value & 0xF]);
  return out + 6;
}

// The character itself: one byte up to 0xFF, which reads back as the same
// character whatever the terminal; an escape above. (Writing only the low
// 8 bits would turn the euro sign U+20AC into U+00AC; writing the locale's
// multibyte form would turn U+00B0 on a UTF-8 terminal into C2 B0, which
// reads back as two characters; writing Big5's A2 58 for it would read
// back as U+00A2 U+0058.) Inline: it runs once per character.
inline unsigned char* put_character(unsigned char* out, wchar_t c) {
  if (static_cast<uint32_t>(c) <= 0xFF) {
    *out = static_cast<unsigned char>(c);
    return out + 1;
  }
  return put_escape(out, c);
}

// Writes the count characters for the target at out, which has room for
// six bytes a character. Returns the end of what was written, or null when
// rule 1 meets a character the terminal cannot show.
unsigned char* encode(const cache_target* target, const wchar_t* characters,
                      size_t count, unsigned char* out) {
  switch (rule_for(target)) {
    case output_rule::terminal_table:
      // The terminal's table decides whether the terminal can show the
      // character; the cache holds the character itself.
      for (size_t i = 0; i < count; ++i) {
        unsigned char bytes[2];
        int32_t substituted = 0;
        (void)wchar_to_cp(target->terminal_tables, characters[i], bytes,
                          SUBSTITUTE, &substituted);
        if (substituted != 0) return nullptr;
        out = put_character(out, characters[i]);
      }
      return out;
    case output_rule::utf8_terminal:
      for (size_t i = 0; i < count; ++i)
        out = put_character(out, characters[i]);
      return out;
    case output_rule::locale:
      break;
  }
  bool shows[256];
  characters_the_locale_shows(shows);
  for (size_t i = 0; i < count; ++i) {
    const wchar_t c = characters[i];
    if (c == L'\\') {
      // An escape the catalog holds: the backslash, a "u" and up to four
      // hexadecimal digits go to the cache as they are, once.
      *out++ = '\\';
      if (i + 1 < count && characters[i + 1] == L'u') {
        *out++ = 'u';
        ++i;
        for (int digits = 0;
             digits < 4 && i + 1 < count && is_hex_digit(characters[i + 1]);
             ++digits) {
          *out++ = static_cast<unsigned char>(characters[++i]);
        }
      }
    } else if (static_cast<uint32_t>(c) <= 0xFF &&
               !shows[static_cast<uint32_t>(c)]) {
      *out++ = SUBSTITUTE;
    } else {
      out = put_character(out, c);
    }
  }
  return out;
}

}  // namespace

int convert_catalog(const cache_target* target, cp_tables* catalog_tables,
                    const unsigned char* catalog, size_t size,
                    unsigned char** out, size_t* out_size) {
  // A final 0x1A (an end-of-file mark) is not converted; it is put back
  // after the converted text.
  const bool end_mark = size > 0 && catalog[size - 1] == END_OF_FILE;
  if (end_mark) --size;

  // Bytes to characters: at most one character per byte.
  wchar_t* characters =
      static_cast<wchar_t*>(malloc((size + 1) * sizeof(wchar_t)));
  if (characters == nullptr) return NLS_NOT_CONVERTED;
  const ptrdiff_t count = decode(catalog_tables, catalog, size, characters);
  // Nothing is written for a catalog that does not convert.
  if (count < 0) {
    free(characters);
    return NLS_NOT_CONVERTED;
  }

  // Every character takes at most six bytes (an escape); 128 to spare, of
  // which the end mark takes one.
  unsigned char* bytes =
      static_cast<unsigned char*>(malloc(static_cast<size_t>(count) * 6 + 128));
  unsigned char* end =
      bytes == nullptr
          ? nullptr
          : encode(target, characters, static_cast<size_t>(count), bytes);
  free(characters);
  if (end == nullptr) {
    free(bytes);
    return NLS_NOT_CONVERTED;
  }
  if (end_mark) *end++ = END_OF_FILE;
  *out = bytes;
  *out_size = static_cast<size_t>(end - bytes);
  return NLS_OK;
}
