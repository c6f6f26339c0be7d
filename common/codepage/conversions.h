// Conversions through loaded code page tables. Text conversions measure
// first: called with a null destination and capacity 0 they return the size
// the whole result needs, terminator included; 0 means the conversion cannot
// run at all (its table did not load). A character without a mapping becomes
// the caller's substitute and raises *flag (when flag is not null).
#ifndef COMMON_CODEPAGE_CONVERSIONS_H_
#define COMMON_CODEPAGE_CONVERSIONS_H_

#include <stddef.h>
#include <stdint.h>

#include "common/codepage/cp_tables.h"

// Converts the zero-terminated CompUnicode text at source into code page
// bytes at destination (capacity bytes, may be null). A character is written
// whole or not at all; the terminator only when it fits. Returns the size of
// the whole converted text, terminator counted, whether or not it fit; 0
// when tables is null or not loaded (this call does not load them).
uint32_t compunicode_to_cp(const cp_tables* tables, const unsigned char* source,
                           unsigned char* destination, uint32_t capacity,
                           unsigned char substitute, int32_t* flag);

// Converts the count wide characters at source into code page bytes at
// destination (capacity bytes, may be null), each as wchar_to_cp converts
// it, loading the tables first when they are not. A character is written
// whole or not at all, and nothing after the first that does not fit; the
// terminator only when it fits. Returns the size of the whole converted
// text, terminator counted, whether or not it fit; 0 when tables is null or
// does not load. *flag (when not null) is set to 1 when some character was
// substituted, else 0. Defined for char16_t and wchar_t.
template <typename WideChar>
size_t wchar_text_to_cp(cp_tables* tables, const WideChar* source, size_t count,
                        unsigned char* destination, size_t capacity,
                        unsigned char substitute, int32_t* flag);

extern template size_t wchar_text_to_cp<char16_t>(cp_tables*, const char16_t*,
                                                  size_t, unsigned char*,
                                                  size_t, unsigned char,
                                                  int32_t*);
extern template size_t wchar_text_to_cp<wchar_t>(cp_tables*, const wchar_t*,
                                                 size_t, unsigned char*, size_t,
                                                 unsigned char, int32_t*);

// The single-character conversions are inline: callers convert a text one
// character at a time, and a call per character would cost more than the
// lookup.

// The code page value of a wide character in loaded tables, or
// CP_NO_MAPPING. The tables cover 16-bit values only: a wider character (a
// 32-bit wide character beyond U+FFFF, or a negative one) is not cut to its
// low 16 bits, which would give an unrelated character; it has no mapping.
template <typename WideChar>
inline uint16_t cp_value_of_wide(const cp_tables& tables, WideChar character) {
  const uint32_t code = static_cast<uint32_t>(character);
  return code > 0xFFFFu
             ? CP_NO_MAPPING
             : tables.lookup_from_unicode(static_cast<uint16_t>(code));
}

// One wide character to one or two code page bytes at out (no terminator).
// Returns the bytes written, or 0 when tables is null or does not load.
// *flag is set to 1 for a substitution, else 0. Characters above 0xFFFF
// (32-bit wide characters only) are outside the tables and become the
// substitute.
template <typename WideChar>
inline int wchar_to_cp(cp_tables* tables, WideChar character,
                       unsigned char* out, unsigned char substitute,
                       int32_t* flag) {
  // load() answers at once when loaded, but only after a call.
  if (tables == nullptr || !(tables->loaded() || tables->load())) return 0;
  uint16_t value = cp_value_of_wide(*tables, character);
  const int32_t substituted = value == CP_NO_MAPPING ? 1 : 0;
  if (substituted) value = substitute;
  if (flag != nullptr) *flag = substituted;
  if (value < 0x100) {
    out[0] = static_cast<unsigned char>(value);
    return 1;
  }
  out[0] = static_cast<unsigned char>(value >> 8);
  out[1] = static_cast<unsigned char>(value & 0xFFu);
  return 2;
}

// The code page character at p to one wide character at out. Returns the
// bytes it occupies (1 or 2), or 0 when tables is null or does not load.
// *flag is set to 1 for a substitution, else 0. A zero byte has no mapping.
// When *p is a lead byte, p[1] must be readable.
template <typename WideChar>
inline int cp_to_wchar(cp_tables* tables, const unsigned char* p, WideChar* out,
                       WideChar substitute, int32_t* flag) {
  if (tables == nullptr || !(tables->loaded() || tables->load())) return 0;
  int32_t double_byte = 0;
  const uint16_t value = tables->lookup_to_unicode(p, &double_byte);
  // A zero byte has no mapping either: it becomes the substitute.
  const int32_t substituted = value == CP_NO_MAPPING ? 1 : 0;
  *out = substituted ? substitute : static_cast<WideChar>(value);
  if (flag != nullptr) *flag = substituted;
  return double_byte ? 2 : 1;
}

// Converts the size bytes of code page text at source into wide characters
// at destination (capacity characters, may be null), loading the tables
// first when they are not. Each character is what cp_to_wchar gives at its
// first byte, in turn: a byte or pair without a mapping, a zero byte
// included, is one substitute character. A lead byte that is the last byte
// of the input has no second byte here: it is one substitute character too,
// and nothing past source + size is read. A terminator follows the
// characters when it fits; the characters that fit are written, in order,
// and nothing after the first that does not. Returns the number of
// characters of the whole text plus one for the terminator, whether or not
// they fit, so a call with a null destination measures; 0 when tables is
// null or does not load. *flag (when not null) is set to 1 when some
// character of the whole text was substituted, else 0.
// Defined for char16_t and wchar_t.
template <typename WideChar>
size_t cp_text_to_wchar(cp_tables* tables, const unsigned char* source,
                        size_t size, WideChar* destination, size_t capacity,
                        WideChar substitute, int32_t* flag);

extern template size_t cp_text_to_wchar<char16_t>(cp_tables*,
                                                  const unsigned char*, size_t,
                                                  char16_t*, size_t, char16_t,
                                                  int32_t*);
extern template size_t cp_text_to_wchar<wchar_t>(cp_tables*,
                                                 const unsigned char*, size_t,
                                                 wchar_t*, size_t, wchar_t,
                                                 int32_t*);

#endif  // COMMON_CODEPAGE_CONVERSIONS_H_
