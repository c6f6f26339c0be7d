// CompUnicode: tarvo's compact, zero-terminated byte form of 16-bit Unicode
// text, the form in which a message travels from the catalog to the code page
// conversion. A unit takes one byte below 0x80, two below 0x4000, else three:
// 7-bit groups, least significant first, each byte but the last of a unit with
// bit 7 set, and within a group's low four bits the two bit pairs swapped. No
// unit encodes to a zero byte, so the text is an ordinary C string.
#ifndef COMMON_PROPS_COMPUNICODE_H_
#define COMMON_PROPS_COMPUNICODE_H_

#include <stddef.h>
#include <stdint.h>

#include "common/platform/wide_char.h"

// Encoded length of the zero-terminated text, terminator not counted.
[[nodiscard]] size_t compunicode_measure(const tarvo_wchar* text);

// Writes the encoded text and one zero byte at out, which has room for
// compunicode_measure(text) + 1 bytes.
void compunicode_encode(const tarvo_wchar* text, unsigned char* out);

// Swaps the two bit pairs of a group's low four bits, bits 4 to 6 kept; its
// own inverse, so it both encodes and decodes a group.
constexpr unsigned compunicode_swap_pairs(unsigned group) {
  return ((group & 0x03u) << 2) | ((group >> 2) & 0x03u) | (group & 0x70u);
}

// The group of every byte, compunicode_swap_pairs(byte & 0x7F), as a table
// made at compile time: the decoder reads one entry instead of doing the bit
// operations for every byte of a text.
struct compunicode_group_table {
  unsigned char group[256];
  constexpr compunicode_group_table() : group() {
    for (unsigned byte = 0; byte < 256; ++byte) {
      group[byte] =
          static_cast<unsigned char>(compunicode_swap_pairs(byte & 0x7Fu));
    }
  }
};
inline constexpr compunicode_group_table compunicode_groups{};

// Decodes the unit at *pos and steps *pos past its bytes. *pos must not be at
// the terminator. A unit whose continuation bit runs into the terminator ends
// there, before the terminator, so a damaged text is never read past its end;
// one with more continuation bytes than a unit can have ends after three, and
// the rest decode as further units. Inline, with the one-byte unit first:
// the conversions decode every character of a text.
[[nodiscard]] inline uint16_t compunicode_decode_unit(
    const unsigned char** pos) {
  const unsigned char* p = *pos;
  const unsigned b0 = p[0];
  uint32_t value = compunicode_groups.group[b0];
  if ((b0 & 0x80u) == 0 || p[1] == 0) {
    *pos = p + 1;
    return static_cast<uint16_t>(value);
  }
  const unsigned b1 = p[1];
  value |= static_cast<uint32_t>(compunicode_groups.group[b1]) << 7;
  if ((b1 & 0x80u) == 0 || p[2] == 0) {
    *pos = p + 2;
    return static_cast<uint16_t>(value);
  }
  value |= static_cast<uint32_t>(compunicode_groups.group[p[2]]) << 14;
  *pos = p + 3;
  return static_cast<uint16_t>(value);
}

#endif  // COMMON_PROPS_COMPUNICODE_H_
