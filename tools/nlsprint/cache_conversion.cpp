#include "tools/nlsprint/cache_conversion.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "common/codepage/conversions.h"
#include "common/codepage/cp_tables.h"
#include "common/codepage/nlsprint_code_pages.h"
#include "tools/nlsprint/nlsprint_status.h"

namespace {

constexpr unsigned char kSubstitute = '?';
constexpr unsigned char kEndOfFile = 0x1A;

enum class output_rule { terminal_table, utf8_terminal, locale };

// The cache's bytes, in a buffer sized for six bytes a character (a "\u"
// escape) plus 128, which is all the rules ever need; it grows rather than
// overflow should that ever fall short.
class output_buffer {
 public:
  explicit output_buffer(size_t characters)
      : capacity_(characters * 6 + 128),
        bytes_(static_cast<unsigned char*>(malloc(capacity_))) {}
  ~output_buffer() { free(bytes_); }
  output_buffer(const output_buffer&) = delete;
  output_buffer& operator=(const output_buffer&) = delete;

  bool ok() const { return bytes_ != nullptr; }

  // Room for one character's bytes (at most six) after what is written.
  bool reserve() {
    if (capacity_ - length_ >= 8) return true;
    const size_t bigger_capacity = capacity_ * 2;
    unsigned char* bigger =
        static_cast<unsigned char*>(realloc(bytes_, bigger_capacity));
    if (bigger == nullptr) return false;
    bytes_ = bigger;
    capacity_ = bigger_capacity;
    return true;
  }
  void put(unsigned char byte) { bytes_[length_++] = byte; }
  void put_escape(wchar_t c) {
    static const char kHex[] = "0123456789abcdef";
    const uint32_t value = static_cast<uint32_t>(c);
    put('\\');
    put('u');
    put(static_cast<unsigned char>(kHex[(value >> 12) & 0xF]));
    put(static_cast<unsigned char>(kHex[(value >> 8) & 0xF]));
    put(static_cast<unsigned char>(kHex[(value >> 4) & 0xF]));
    put(static_cast<unsigned char>(kHex[value & 0xF]));
  }
  // Hands the bytes over to the caller.
  unsigned char* release(size_t* length) {
    unsigned char* bytes = bytes_;
    bytes_ = nullptr;
    *length = length_;
    return bytes;
  }

 private:
  size_t capacity_;
  unsigned char* bytes_;
  size_t length_ = 0;
};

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
                         static_cast<char>(kSubstitute), &substituted);
    shows[c] = substituted == 0;
  }
}

}  // namespace

int convert_catalog(const cache_target* target, cp_tables* catalog_tables,
                    const unsigned char* catalog, size_t size,
                    unsigned char** out, size_t* out_size) {
  // A final 0x1A (an end-of-file mark) is not converted; it is put back
  // after the converted text.
  const bool end_mark = size > 0 && catalog[size - 1] == kEndOfFile;
  if (end_mark) --size;

  // Bytes to characters: at most one character per byte.
  wchar_t* characters =
      static_cast<wchar_t*>(malloc((size + 1) * sizeof(wchar_t)));
  if (characters == nullptr) return NLS_NOT_CONVERTED;
  size_t count = 0;
  bool failed = false;
  for (size_t i = 0; i < size;) {
    int32_t substituted = 0;
    const int used = cp_to_wchar(catalog_tables, catalog + i,
                                 &characters[count], static_cast<wchar_t>('?'),
                                 &substituted);
    if (used == 0) {  // The table did not load after all.
      free(characters);
      return NLS_NOT_CONVERTED;
    }
    // A lead byte that ends the catalog was paired with the byte after the
    // data (the zero that read_catalog puts there, or the dropped 0x1A):
    // the character is incomplete.
    if (substituted != 0 || (used == 2 && i + 1 >= size)) failed = true;
    ++count;
    i += static_cast<size_t>(used);
  }
  // Nothing is written for a catalog that does not convert, so there is no
  // point in going on.
  if (failed) {
    free(characters);
    return NLS_NOT_CONVERTED;
  }

  const output_rule rule = rule_for(target);
  bool shows[256] = {};
  if (rule == output_rule::locale) characters_the_locale_shows(shows);

  output_buffer output(count);
  if (!output.ok()) {
    free(characters);
    return NLS_NOT_CONVERTED;
  }
  for (size_t i = 0; i < count && !failed; ++i) {
    if (!output.reserve()) {
      failed = true;
      break;
    }
    const wchar_t c = characters[i];
    const uint32_t value = static_cast<uint32_t>(c);
    switch (rule) {
      case output_rule::terminal_table: {
        // The terminal's table decides whether the terminal can show the
        // character; the cache holds the character itself. Its terminal
        // bytes would read back as other characters (Big5 A2 58 for the
        // degree sign would come back as U+00A2 U+0058).
        unsigned char bytes[2];
        int32_t substituted = 0;
        (void)wchar_to_cp(target->terminal_tables, c, bytes, kSubstitute,
                          &substituted);
        if (substituted != 0) failed = true;
        break;
      }
      case output_rule::utf8_terminal:
        break;
      case output_rule::locale:
        if (c == L'\\') {
          // An escape the catalog holds: the backslash, a "u" and up to
          // four hexadecimal digits go to the cache as they are, once.
          output.put('\\');
          if (i + 1 < count && characters[i + 1] == L'u') {
            output.put('u');
            ++i;
            for (int digits = 0;
                 digits < 4 && i + 1 < count && is_hex_digit(characters[i + 1]);
                 ++digits) {
              output.put(static_cast<unsigned char>(characters[++i]));
            }
          }
          continue;
        }
        if (value <= 0xFF && !shows[value]) {
          output.put(kSubstitute);
          continue;
        }
        break;
    }
    // The character itself: one byte up to 0xFF, which reads back as the
    // same character whatever the terminal; an escape above. (Writing only
    // the low 8 bits would turn the euro sign U+20AC into U+00AC; writing
    // the locale's multibyte form would turn U+00B0 on a UTF-8 terminal
    // into C2 B0, which reads back as two characters.)
    if (value <= 0xFF) {
      output.put(static_cast<unsigned char>(value));
    } else {
      output.put_escape(c);
    }
  }
  free(characters);
  if (failed) return NLS_NOT_CONVERTED;
  if (end_mark) output.put(kEndOfFile);  // reserve() left room for it.
  *out = output.release(out_size);
  return NLS_OK;
}
