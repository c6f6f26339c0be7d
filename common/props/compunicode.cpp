/*
 * Encodes zero-terminated 16-bit text into CompUnicode: measure gives one to three bytes per unit,
 * and encode fills that many bytes plus a closing zero.
 */
#include "common/props/compunicode.h"

namespace {

constexpr unsigned char CONTINUES = 0x80;

// One encoded group as a byte.
constexpr unsigned char swap_pairs(unsigned group) {
  return static_cast<unsigned char>(compunicode_swap_pairs(group));
}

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
    // Each pass writes the low seven bits with the continuation bit set; U+00E9 gives 0xE6, then
    // the remaining 1 gives 0x04.
    while (unit >= 0x80) {
      *out++ = static_cast<unsigned char>(swap_pairs(unit & 0x7Fu) | CONTINUES);
      unit >>= 7;
    }
    *out++ = swap_pairs(unit);
  }
  *out = 0;
}
