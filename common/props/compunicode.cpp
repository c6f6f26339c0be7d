#include "common/props/compunicode.h"

namespace {

// Swaps the two bit pairs of a group's low four bits; its own inverse.
constexpr unsigned char swap_pairs(unsigned group) {
  return static_cast<unsigned char>(((group & 0x03u) << 2) |
                                    ((group >> 2) & 0x03u) | (group & 0x70u));
}

constexpr unsigned char kContinues = 0x80;

// A 16-bit unit needs at most three 7-bit groups.
constexpr int kMaxUnitBytes = 3;

}  // namespace

size_t compunicode_measure(const tarvo_wchar* text) {
  size_t length = 0;
  for (; *text != 0; ++text) {
    const unsigned unit = static_cast<uint16_t>(*text);
    length += unit < 0x80 ? 1 : unit < 0x4000 ? 2 : 3;
  }
  return length;
}

void compunicode_encode(const tarvo_wchar* text, unsigned char* out) {
  for (; *text != 0; ++text) {
    unsigned unit = static_cast<uint16_t>(*text);
    while (unit >= 0x80) {
      *out++ = static_cast<unsigned char>(swap_pairs(unit & 0x7Fu) | kContinues);
      unit >>= 7;
    }
    *out++ = swap_pairs(unit);
  }
  *out = 0;
}

uint16_t compunicode_decode_unit(const unsigned char** pos) {
  const unsigned char* p = *pos;
  uint32_t value = 0;
  // A damaged text may carry more continuation bytes than a unit can have:
  // the unit ends after three, and the rest decode as further units.
  for (int i = 0; i < kMaxUnitBytes; ++i) {
    const unsigned char byte = *p++;
    value |= static_cast<uint32_t>(swap_pairs(byte & 0x7Fu)) << (7 * i);
    if ((byte & kContinues) == 0 || *p == 0) break;
  }
  *pos = p;
  return static_cast<uint16_t>(value);
}
