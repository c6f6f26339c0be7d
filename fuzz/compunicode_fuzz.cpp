// CompUnicode from both sides. The fuzzer's bytes, cut at their first zero
// byte and put in a buffer of exactly that length and its terminator, are
// decoded unit by unit: every unit takes one to three bytes and none reads
// past the terminator (the address sanitizer sees a read beyond the buffer).
// The same bytes taken as 16-bit units (zero units dropped) are encoded into
// a buffer of exactly compunicode_measure + 1 bytes and decoded again: the
// units come back unchanged, the encoding has no zero byte before its end,
// and each unit takes the bytes its value calls for (1 below 0x80, 2 below
// 0x4000, else 3). And the units decoded from the raw bytes, when none is
// zero, encode to a text that decodes to them again.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "common/props/compunicode.h"

namespace {

void require(bool condition) {
  if (!condition) abort();
}

size_t width(uint16_t unit) { return unit < 0x80 ? 1 : unit < 0x4000 ? 2 : 3; }

// Decodes the zero-terminated bytes at text; returns the units.
std::vector<uint16_t> decode_all(const unsigned char* text, size_t length) {
  std::vector<uint16_t> units;
  const unsigned char* pos = text;
  while (*pos != 0) {
    const unsigned char* before = pos;
    units.push_back(compunicode_decode_unit(&pos));
    const size_t step = (size_t)(pos - before);
    require(step >= 1 && step <= 3);
    require((size_t)(pos - text) <= length);
  }
  require((size_t)(pos - text) == length);
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Raw bytes as a damaged or foreign text.
  const size_t length = strnlen((const char*)data, size);
  std::unique_ptr<unsigned char[]> raw(new unsigned char[length + 1]);
  memcpy(raw.get(), data, length);
  raw[length] = 0;
  const std::vector<uint16_t> decoded = decode_all(raw.get(), length);

  // Units as a text: encode, then decode again.
  std::vector<tarvo_wchar> text;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const uint16_t unit = (uint16_t)(data[i] | data[i + 1] << 8);
    if (unit != 0) text.push_back(unit);
  }
  text.push_back(0);
  const size_t measured = compunicode_measure(text.data());
  size_t want = 0;
  for (size_t i = 0; text[i] != 0; ++i) want += width((uint16_t)text[i]);
  require(measured == want);
  std::unique_ptr<unsigned char[]> encoded(new unsigned char[measured + 1]);
  compunicode_encode(text.data(), encoded.get());
  require(encoded[measured] == 0 && strlen((char*)encoded.get()) == measured);
  const std::vector<uint16_t> back = decode_all(encoded.get(), measured);
  require(back.size() + 1 == text.size());
  for (size_t i = 0; i < back.size(); ++i) require(back[i] == text[i]);

  // The decoded raw units, when none is zero, encode to bytes that decode to
  // the same units again.
  bool has_zero = false;
  std::vector<tarvo_wchar> again(decoded.begin(), decoded.end());
  for (uint16_t unit : decoded) has_zero |= unit == 0;
  if (!has_zero) {
    again.push_back(0);
    const size_t n = compunicode_measure(again.data());
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[n + 1]);
    compunicode_encode(again.data(), bytes.get());
    require(decode_all(bytes.get(), n) == decoded);
  }
  return 0;
}
