#include "common/props/compunicode.h"

#include <string.h>

#include <vector>

#include <gtest/gtest.h>

namespace {

struct Encoding {
  uint16_t unit;
  std::vector<unsigned char> bytes;
};

const Encoding ENCODINGS[] = {
    {0x0041, {0x44}},
    {0x0061, {0x64}},
    {0x007F, {0x7F}},
    {0x0080, {0x80, 0x04}},
    {0x00E9, {0xE6, 0x04}},
    {0x20AC, {0xA3, 0x44}},
    {0x3FFF, {0xFF, 0x7F}},
    {0x4000, {0x80, 0x80, 0x04}},
    {0x4E2D, {0xA7, 0x93, 0x04}},
    {0xFFFF, {0xFF, 0xFF, 0x0C}},
};

std::vector<unsigned char> encode(const std::vector<tarvo_wchar>& units) {
  std::vector<tarvo_wchar> text(units);
  text.push_back(0);
  // One byte more than the form needs, filled, so that a missing
  // terminator or a write past it shows.
  std::vector<unsigned char> out(compunicode_measure(text.data()) + 2, 0xEE);
  compunicode_encode(text.data(), out.data());
  EXPECT_EQ(out.back(), 0xEE) << "wrote past the measured length";
  out.pop_back();
  return out;
}

TEST(CompUnicode, KnownUnitsEncodeMeasureAndDecodeExactly) {
  for (const Encoding& e : ENCODINGS) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << e.unit);
    const tarvo_wchar text[2] = {static_cast<tarvo_wchar>(e.unit), 0};
    EXPECT_EQ(compunicode_measure(text), e.bytes.size());

    std::vector<unsigned char> want(e.bytes);
    want.push_back(0);
    EXPECT_EQ(encode({text[0]}), want);

    const unsigned char* pos = want.data();
    EXPECT_EQ(compunicode_decode_unit(&pos), e.unit);
    EXPECT_EQ(pos, want.data() + e.bytes.size());
  }
}

TEST(CompUnicode, EmptyTextIsOneZeroByte) {
  const tarvo_wchar empty[1] = {0};
  EXPECT_EQ(compunicode_measure(empty), 0u);
  EXPECT_EQ(encode({}), std::vector<unsigned char>{0x00});
}

TEST(CompUnicode, MixedTextIsTheUnitsInOrder) {
  const tarvo_wchar text[4] = {0x0041, 0x00E9, 0x4E2D, 0};
  EXPECT_EQ(compunicode_measure(text), 6u);
  const std::vector<unsigned char> want = {0x44, 0xE6, 0x04, 0xA7,
                                           0x93, 0x04, 0x00};
  EXPECT_EQ(encode({0x0041, 0x00E9, 0x4E2D}), want);
}

// Every unit: its length follows the ranges, no byte is zero (the form is a
// C string), bit 7 marks all but the last byte, and decoding gives it back.
TEST(CompUnicode, EveryUnitRoundTrips) {
  for (uint32_t u = 1; u <= 0xFFFF; ++u) {
    const std::vector<unsigned char> form = encode({static_cast<tarvo_wchar>(u)});
    const size_t length = form.size() - 1;
    const size_t want_length = u < 0x80 ? 1 : u < 0x4000 ? 2 : 3;
    ASSERT_EQ(length, want_length) << "U+" << std::hex << u;
    ASSERT_EQ(strlen(reinterpret_cast<const char*>(form.data())), length)
        << "U+" << std::hex << u;
    for (size_t i = 0; i < length; ++i) {
      ASSERT_EQ((form[i] & 0x80) != 0, i + 1 < length)
          << "U+" << std::hex << u << " byte " << i;
    }
    const unsigned char* pos = form.data();
    ASSERT_EQ(compunicode_decode_unit(&pos), u) << "U+" << std::hex << u;
    ASSERT_EQ(pos, form.data() + length) << "U+" << std::hex << u;
  }
}

// Decodes the zero-terminated bytes the way the conversions do, unit by unit
// until the terminator. Returns the units; *end receives the final position.
std::vector<uint16_t> decode_all(const std::vector<unsigned char>& form,
                                 const unsigned char** end) {
  std::vector<uint16_t> units;
  const unsigned char* pos = form.data();
  while (*pos != 0 && units.size() <= form.size()) {
    units.push_back(compunicode_decode_unit(&pos));
  }
  *end = pos;
  return units;
}

// Texts that no encoder writes: a continuation bit right before the
// terminator, and more continuation bytes than a unit has. The buffers are
// exactly as long as the texts, so a read past the terminator shows under
// the address sanitizer; decoding must end on the terminator.
TEST(CompUnicode, DamagedTextEndsAtItsTerminator) {
  const struct {
    std::vector<unsigned char> form;
    std::vector<uint16_t> units;
  } cases[] = {
      // 'A', then a lone byte that claims a continuation.
      {{0x44, 0x84, 0x00}, {0x0041, 0x0001}},
      // The whole text one unfinished unit.
      {{0xFF, 0x00}, {0x007F}},
      // Two groups of an unfinished three-byte unit.
      {{0xA7, 0x93, 0x00}, {0x0E2D}},
      // Four continuation bytes: a unit ends after three, the fourth
      // starts a unit of its own that the terminator cuts off.
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x00}, {0xFFFF, 0x007F}},
  };
  for (const auto& c : cases) {
    const std::vector<unsigned char> form(c.form);
    const unsigned char* end = nullptr;
    EXPECT_EQ(decode_all(form, &end), c.units);
    EXPECT_EQ(end, form.data() + form.size() - 1);
  }
}

}  // namespace
