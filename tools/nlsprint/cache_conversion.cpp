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

// put_character for count characters. Characters up to 0xFF are the common
// case of most catalogs; a block of them becomes its bytes at once, which
// the compiler does with vector instructions.
unsigned char* put_characters(unsigned char* out, const wchar_t* characters,
                              size_t count) {
  constexpr size_t BLOCK = 16;
  size_t i = 0;
  while (count - i >= BLOCK) {
    // A copy first: the bytes written could otherwise be the characters
    // to the compiler, which would then go a character at a time.
    uint32_t block[BLOCK];
    memcpy(block, characters + i, sizeof block);
    uint32_t any = 0;
    for (size_t k = 0; k < BLOCK; ++k) any |= block[k];
    if (any <= 0xFF) {
      unsigned char narrow[BLOCK];
      for (size_t k = 0; k < BLOCK; ++k) {
        narrow[k] = static_cast<unsigned char>(block[k]);
      }
      memcpy(out, narrow, BLOCK);
      out += BLOCK;
    } else {
      for (size_t k = 0; k < BLOCK; ++k) {
        out = put_character(out, characters[i + k]);
      }
    }
    i += BLOCK;
  }
  for (; i < count; ++i) out = put_character(out, characters[i]);
  return out;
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
      return put_characters(out, characters, count);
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

// What each byte of a code page without lead bytes becomes in the cache,
// for the rules under which a character's cache bytes depend on the
// character alone (a terminal table, a UTF-8 terminal): worked out once per
// byte value with the character-at-a-time calls, cp_to_wchar and encode.
struct byte_outputs {
  unsigned char length[256];  // 0: the byte does not convert
  unsigned char bytes[256][6];
  unsigned char single[256];      // the byte it becomes when its length is 1
  unsigned char not_single[256];  // 1 when its length is not 1
  bool keeps_itself;              // every byte of length 1 becomes itself
};

void make_byte_outputs(const cache_target* target, cp_tables* tables,
                       byte_outputs* outputs) {
  outputs->keeps_itself = true;
  for (unsigned b = 0; b < 256; ++b) {
    // A byte and the zero after it, as a catalog's last byte has.
    const unsigned char pair[2] = {static_cast<unsigned char>(b), 0};
    wchar_t c = 0;
    int32_t substituted = 0;
    const unsigned char* end = nullptr;
    if (cp_to_wchar(tables, pair, &c, static_cast<wchar_t>(SUBSTITUTE),
                    &substituted) == 1 &&
        substituted == 0) {
      end = encode(target, &c, 1, outputs->bytes[b]);
    }
    outputs->length[b] =
        end == nullptr ? 0
                       : static_cast<unsigned char>(end - outputs->bytes[b]);
    outputs->single[b] = outputs->bytes[b][0];
    outputs->not_single[b] = outputs->length[b] != 1;
    if (outputs->length[b] == 1 && outputs->single[b] != pair[0]) {
      outputs->keeps_itself = false;
    }
  }
}

// Bytes looked at together where each may become one byte.
constexpr size_t BLOCK = 16;

// Whether each of the BLOCK bytes at p becomes one byte.
bool all_single(const byte_outputs& outputs, const unsigned char* p) {
  unsigned other = 0;
  for (size_t k = 0; k < BLOCK; ++k) other |= outputs.not_single[p[k]];
  return other == 0;
}

// The catalog's size bytes through the table, at out. Returns the end of
// what was written, or null when some byte does not convert. Blocks of
// bytes that each become one byte go at once (copied as they are when
// every such byte keeps itself, as Latin-1 letters do on a UTF-8
// terminal).
unsigned char* convert_by_byte(const byte_outputs& outputs,
                               const unsigned char* catalog, size_t size,
                               unsigned char* out) {
  size_t i = 0;
  while (i < size) {
    if (size - i >= BLOCK && all_single(outputs, catalog + i)) {
      if (outputs.keeps_itself) {
        memcpy(out, catalog + i, BLOCK);
      } else {
        for (size_t k = 0; k < BLOCK; ++k) {
          out[k] = outputs.single[catalog[i + k]];
        }
      }
      out += BLOCK;
      i += BLOCK;
      continue;
    }
    // One byte: a block that is not all single bytes goes on from here.
    const unsigned char b = catalog[i++];
    const unsigned length = outputs.length[b];
    if (length == 0) return nullptr;
    memcpy(out, outputs.bytes[b], length);
    out += length;
  }
  return out;
}

// How many bytes from the start of the catalog each become one byte, when
// every such byte becomes itself: that many are copied as they are.
size_t bytes_kept(const byte_outputs& outputs, const unsigned char* catalog,
                  size_t size) {
  size_t i = 0;
  while (size - i >= BLOCK && all_single(outputs, catalog + i)) i += BLOCK;
  while (i < size && outputs.not_single[catalog[i]] == 0) ++i;
  return i;
}

// Catalog bytes decoded at a time when a piece may end at any byte.
constexpr size_t PIECE_BYTES = 16384;

// 1 when some byte of the code page starts a two-byte character.
bool has_lead_bytes(cp_tables* tables) {
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned char pair[2] = {static_cast<unsigned char>(b), 0};
    int32_t double_byte = 0;
    (void)tables->lookup_to_unicode(pair, &double_byte);
    if (double_byte) return true;
  }
  return false;
}

// How many of the count characters a piece may hand to encode when more
// follow: all up to the last one that no escape of the catalog can go on
// from (a backslash, a "u" or a hexadecimal digit may be part of one that
// the next piece finishes); 0 when there is none.
size_t ends_before_open_escape(const wchar_t* characters, size_t count) {
  while (count > 0) {
    const wchar_t c = characters[count - 1];
    if (c != L'\\' && c != L'u' && !is_hex_digit(c)) return count;
    --count;
  }
  return 0;
}

}  // namespace

int convert_catalog(const cache_target* target, cp_tables* catalog_tables,
                    const unsigned char* catalog, size_t size,
                    unsigned char** out, size_t* out_size) {
  return convert_catalog_in_pieces(target, catalog_tables, catalog, size,
                                   PIECE_BYTES, out, out_size);
}

int convert_catalog_in_pieces(const cache_target* target,
                              cp_tables* catalog_tables,
                              const unsigned char* catalog, size_t size,
                              size_t piece_bytes, unsigned char** out,
                              size_t* out_size) {
  // A final 0x1A (an end-of-file mark) is not converted; it is put back
  // after the converted text.
  const bool end_mark = size > 0 && catalog[size - 1] == END_OF_FILE;
  if (end_mark) --size;

  // Every character takes at most six bytes (an escape), and there is at
  // most one character per byte; 128 to spare, of which the end mark takes
  // one.
  const size_t capacity = size * 6 + 128;

  const bool lead_bytes = has_lead_bytes(catalog_tables);
  if (piece_bytes != 0 && !lead_bytes &&
      rule_for(target) != output_rule::locale) {
    // One byte, one character, and its cache bytes alone: a table of what
    // each byte becomes does the whole catalog.
    byte_outputs outputs;
    make_byte_outputs(target, catalog_tables, &outputs);
    size_t same = 0;
    if (outputs.keeps_itself) {
      same = bytes_kept(outputs, catalog, size);
      if (same == size) {
        // Every byte becomes itself: the cache is the catalog as it is,
        // its end mark included.
        *out = nullptr;
        *out_size = size + (end_mark ? 1 : 0);
        return NLS_OK;
      }
    }
    unsigned char* bytes = static_cast<unsigned char*>(malloc(capacity));
    if (bytes == nullptr) return NLS_NOT_CONVERTED;
    memcpy(bytes, catalog, same);
    unsigned char* end =
        convert_by_byte(outputs, catalog + same, size - same, bytes + same);
    if (end == nullptr) {
      free(bytes);
      return NLS_NOT_CONVERTED;
    }
    if (end_mark) *end++ = END_OF_FILE;
    *out = bytes;
    *out_size = static_cast<size_t>(end - bytes);
    return NLS_OK;
  }
  unsigned char* bytes = static_cast<unsigned char*>(malloc(capacity));
  if (bytes == nullptr) return NLS_NOT_CONVERTED;
  unsigned char* end = bytes;
  // Bytes to characters a piece at a time where a piece can end at any
  // byte (no lead bytes), so that the characters stay in one small array
  // rather than one of four bytes for each byte of the catalog; else whole.
  size_t piece = piece_bytes == 0 || lead_bytes ? size : piece_bytes;
  if (piece > size) piece = size;
  wchar_t* characters =
      static_cast<wchar_t*>(malloc((piece + 1) * sizeof(wchar_t)));
  size_t done = 0;
  while (characters != nullptr && end != nullptr && done < size) {
    size_t length = size - done < piece ? size - done : piece;
    const ptrdiff_t count =
        decode(catalog_tables, catalog + done, length, characters);
    // Nothing is written for a catalog that does not convert.
    if (count < 0) {
      end = nullptr;
      break;
    }
    size_t take = static_cast<size_t>(count);
    if (done + length < size) {
      // A piece (one character a byte) stops before the characters that
      // an escape of the catalog may go on from into the next piece.
      const size_t whole = ends_before_open_escape(characters, take);
      if (whole == 0) {
        // No place to stop: the rest in one piece.
        piece = size - done;
        wchar_t* bigger = static_cast<wchar_t*>(
            realloc(characters, (piece + 1) * sizeof(wchar_t)));
        if (bigger == nullptr) {
          end = nullptr;
          break;
        }
        characters = bigger;
        continue;
      }
      // One character a byte: as many bytes as characters are done.
      take = whole;
      length = whole;
    }
    end = encode(target, characters, take, end);
    done += length;
  }
  if (characters == nullptr || end == nullptr) {
    free(characters);
    free(bytes);
    return NLS_NOT_CONVERTED;
  }
  free(characters);
  if (end_mark) *end++ = END_OF_FILE;
  *out = bytes;
  *out_size = static_cast<size_t>(end - bytes);
  return NLS_OK;
}
