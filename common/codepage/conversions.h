// Conversions through loaded code page tables. Text conversions measure
// first: called with a null destination and capacity 0 they return the size
// the whole result needs, terminator included; 0 means the conversion cannot
// run at all (its table did not load). A character without a mapping becomes
// the caller's substitute and raises *flag (when flag is not null).
#ifndef COMMON_CODEPAGE_CONVERSIONS_H_
#define COMMON_CODEPAGE_CONVERSIONS_H_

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

// The single-character conversions are inline: callers convert a text one
// character at a time, and a call per character would cost more than the
// lookup.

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
  // The tables cover 16-bit values only. A wider character (a 32-bit wide
  // character beyond U+FFFF, or a negative one) is not cut to its low 16
  // bits, which would give an unrelated character: it has no mapping.
  const uint32_t code = static_cast<uint32_t>(character);
  uint16_t value =
      code > 0xFFFFu ? CP_NO_MAPPING
                     : tables->lookup_from_unicode(static_cast<uint16_t>(code));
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

#endif  // COMMON_CODEPAGE_CONVERSIONS_H_
