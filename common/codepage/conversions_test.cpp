// The conversions through code page tables: CompUnicode text to code page
// bytes at the capacity boundaries, and single characters in both
// directions for both wide character types. Runs natively and under Wine,
// where table objects are shared by name with every program of the prefix:
// the code page numbers made up here are 64xxx, used by no other test.
#include "common/codepage/conversions.h"

#include <string.h>

#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "common/codepage/testing/table_image.h"
#include "common/codepage/testing/test_code_page_policy.h"
#include "common/props/compunicode.h"

namespace {

// A small double-byte code page:
//   single bytes 0x20..0x7E are ASCII; 0xA1 is U+00E9;
//   lead byte 0x81 with trail bytes 0x40..0x41 for U+3000 and U+3001.
// From Unicode: U+0020..U+007E, U+00E9 -> 0xA1, U+3000 -> 0x8140,
// U+3001 -> 0x8141. Nothing above U+30FF.
table_description double_byte_table() {
  table_description t;
  t.to_unicode.push_back(
      block(0x00, run_range(0x20, 0x7E, 0x0020), listed_range(0xA1, {0x00E9})));
  t.to_unicode.push_back(block(0x81, listed_range(0x40, {0x3000, 0x3001})));
  t.from_unicode.push_back(
      block(0x00, run_range(0x20, 0x7E, 0x0020), listed_range(0xE9, {0xA1})));
  t.from_unicode.push_back(block(0x30, listed_range(0x00, {0x8140, 0x8141})));
  return t;
}

constexpr uint32_t DOUBLE_BYTE = 64001;

// A test's table folder with the double-byte table in it.
class Conversions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(folder_.write_table(DOUBLE_BYTE, double_byte_table()), 1);
    ASSERT_EQ(tables_.load(), 1);
  }

  // The CompUnicode form of the units, terminator included.
  static std::vector<unsigned char> compunicode(std::u16string units) {
    std::vector<tarvo_wchar> text(units.begin(), units.end());
    text.push_back(0);
    std::vector<unsigned char> out(compunicode_measure(text.data()) + 1);
    compunicode_encode(text.data(), out.data());
    return out;
  }

  table_folder folder_;
  cp_tables tables_{DOUBLE_BYTE};
};

constexpr unsigned char UNTOUCHED = 0xEE;

// U+3000 U+0041 is 81 40 41 00: a two-byte character, a one-byte character
// and the terminator, at each capacity around the boundaries.
TEST_F(Conversions, CompunicodeWritesWholeCharactersOnly) {
  struct capacity_case {
    uint32_t capacity;
    std::vector<unsigned char> written;  // the rest stays untouched
  };
  const capacity_case cases[] = {
      {5, {0x81, 0x40, 0x41, 0x00}},
      {4, {0x81, 0x40, 0x41, 0x00}},
      {3, {0x81, 0x40, 0x41}},  // no room for the terminator
      {2, {0x81, 0x40}},
      {1, {}},  // the two-byte character does not fit, nor anything after it
      {0, {}},
  };
  const std::vector<unsigned char> source = compunicode(u"\u3000A");
  for (const capacity_case& c : cases) {
    unsigned char out[8];
    memset(out, UNTOUCHED, sizeof out);
    int32_t flag = 7;
    EXPECT_EQ(compunicode_to_cp(&tables_, source.data(), out, c.capacity, '*',
                                &flag),
              4u)
        << c.capacity;
    EXPECT_EQ(flag, 0) << c.capacity;
    EXPECT_EQ(std::vector<unsigned char>(out, out + c.written.size()),
              c.written)
        << c.capacity;
    for (size_t i = c.written.size(); i < sizeof out; ++i) {
      EXPECT_EQ(out[i], UNTOUCHED) << c.capacity << " at " << i;
    }
  }
}

// Once a character has not fit, nothing after it is written, even a
// one-byte character that would fit in the room left.
TEST_F(Conversions, CompunicodeWritesNothingAfterACharacterThatDidNotFit) {
  const std::vector<unsigned char> source = compunicode(u"A\u3000B");
  unsigned char out[4];
  memset(out, UNTOUCHED, sizeof out);
  EXPECT_EQ(compunicode_to_cp(&tables_, source.data(), out, 2, '*', nullptr),
            5u);
  EXPECT_EQ(out[0], 0x41);
  EXPECT_EQ(out[1], UNTOUCHED);
}

TEST_F(Conversions, CompunicodeMeasuresWithoutDestination) {
  int32_t flag = 0;
  // U+4E2D has a high byte above the from-Unicode count, U+0100 a high byte
  // without a block: both become the substitute.
  const std::vector<unsigned char> source = compunicode(u"\u00E9\u4E2D\u0100");
  EXPECT_EQ(compunicode_to_cp(&tables_, source.data(), nullptr, 0, '*', &flag),
            4u);
  EXPECT_EQ(flag, 1) << "the measuring call reports substitutions too";

  unsigned char out[4];
  flag = 0;
  EXPECT_EQ(compunicode_to_cp(&tables_, source.data(), out, sizeof out, '?',
                              &flag),
            4u);
  EXPECT_EQ(flag, 1);
  const unsigned char expected[] = {0xA1, '?', '?', 0x00};
  EXPECT_EQ(memcmp(out, expected, sizeof expected), 0);
}

TEST_F(Conversions, CompunicodeEmptyTextIsTheTerminator) {
  const unsigned char empty[] = {0};
  int32_t flag = 7;
  EXPECT_EQ(compunicode_to_cp(&tables_, empty, nullptr, 0, '*', &flag), 1u);
  EXPECT_EQ(flag, 0);
  unsigned char out[2] = {UNTOUCHED, UNTOUCHED};
  EXPECT_EQ(compunicode_to_cp(&tables_, empty, out, sizeof out, '*', &flag),
            1u);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], UNTOUCHED);
}

TEST_F(Conversions, CompunicodeNeedsLoadedTables) {
  cp_tables unloaded(64099);
  const std::vector<unsigned char> source = compunicode(u"A");
  unsigned char out[4];
  EXPECT_EQ(compunicode_to_cp(&unloaded, source.data(), out, sizeof out, '*',
                              nullptr),
            0u);
  EXPECT_EQ(compunicode_to_cp(nullptr, source.data(), out, sizeof out, '*',
                              nullptr),
            0u);
}

// The single-character conversions for one wide character type.
template <typename WideChar>
class SingleCharacter : public Conversions {};

using WideChars = ::testing::Types<char16_t, wchar_t>;
// Named explicitly: the macro's optional third argument left out is a GNU
// extension that clang warns about.
class WideCharNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same<T, char16_t>::value ? "char16_t" : "wchar_t";
  }
};
TYPED_TEST_SUITE(SingleCharacter, WideChars, WideCharNames);

TYPED_TEST(SingleCharacter, WideCharToCodePage) {
  struct to_cp_case {
    uint16_t character;
    int length;
    unsigned char bytes[2];
    int32_t flag;
  };
  static const to_cp_case cases[] = {
      {0x0041, 1, {0x41, 0}, 0},
      {0x00E9, 1, {0xA1, 0}, 0},
      {0x3001, 2, {0x81, 0x41}, 0},  // high byte first
      {0x3002, 1, {'?', 0}, 1},      // in a block, not in a range
      {0x4E2D, 1, {'?', 0}, 1},      // high byte not below the count
  };
  for (const to_cp_case& c : cases) {
    unsigned char out[2] = {UNTOUCHED, UNTOUCHED};
    int32_t flag = 7;
    ASSERT_EQ(wchar_to_cp(&this->tables_, static_cast<TypeParam>(c.character),
                          out, '?', &flag),
              c.length)
        << std::hex << c.character;
    EXPECT_EQ(memcmp(out, c.bytes, c.length), 0) << std::hex << c.character;
    EXPECT_EQ(flag, c.flag) << std::hex << c.character;
    EXPECT_EQ(wchar_to_cp(&this->tables_, static_cast<TypeParam>(c.character),
                          out, '?', nullptr),
              c.length);
  }
}

TYPED_TEST(SingleCharacter, CodePageToWideChar) {
  struct to_wide_case {
    unsigned char bytes[3];
    int length;
    uint16_t character;
    int32_t flag;
  };
  static const to_wide_case cases[] = {
      {{0x41, 0x81, 0}, 1, 0x0041, 0},
      {{0xA1, 0, 0}, 1, 0x00E9, 0},
      {{0x81, 0x41, 0}, 2, 0x3001, 0},  // lead byte
      {{0x81, 0x7E, 0}, 2, '?', 1},     // lead byte, trail not in its block
      {{0x82, 0x41, 0}, 1, '?', 1},     // no block of its own: block 0
      {{0x7F, 0, 0}, 1, '?', 1},        // in block 0, outside its ranges
      {{0x00, 0x41, 0}, 1, '?', 1},     // a zero byte has no mapping
  };
  for (const to_wide_case& c : cases) {
    TypeParam out = 0;
    int32_t flag = 7;
    ASSERT_EQ(cp_to_wchar(&this->tables_, c.bytes, &out,
                          static_cast<TypeParam>('?'), &flag),
              c.length)
        << std::hex << int{c.bytes[0]};
    EXPECT_EQ(static_cast<uint32_t>(out), c.character)
        << std::hex << int{c.bytes[0]};
    EXPECT_EQ(flag, c.flag) << std::hex << int{c.bytes[0]};
  }
}

TYPED_TEST(SingleCharacter, WithoutTablesNothingConverts) {
  cp_tables missing(64098);  // no such file in the folder
  unsigned char bytes[2] = {UNTOUCHED, UNTOUCHED};
  const unsigned char letter[] = {0x41, 0};
  TypeParam wide = 0;
  int32_t flag = 7;
  EXPECT_EQ(wchar_to_cp(&missing, static_cast<TypeParam>('A'), bytes, '?',
                        &flag),
            0);
  EXPECT_EQ(wchar_to_cp<TypeParam>(nullptr, 'A', bytes, '?', &flag), 0);
  EXPECT_EQ(cp_to_wchar(&missing, letter, &wide, static_cast<TypeParam>('?'),
                        &flag),
            0);
  EXPECT_EQ(cp_to_wchar<TypeParam>(nullptr, letter, &wide, '?', &flag), 0);
  EXPECT_EQ(bytes[0], UNTOUCHED);
  EXPECT_EQ(flag, 7);
}

TYPED_TEST(SingleCharacter, LoadsTheTablesOnFirstUse) {
  cp_tables fresh(DOUBLE_BYTE);
  ASSERT_EQ(fresh.loaded(), 0);
  unsigned char out[2];
  EXPECT_EQ(wchar_to_cp(&fresh, static_cast<TypeParam>(0x3000), out, '?',
                        nullptr),
            2);
  EXPECT_EQ(fresh.loaded(), 1);
}

// Where wide characters are 32 bits, a character beyond U+FFFF is outside
// the tables; its low 16 bits (here U+3000, which maps) must not be used.
TEST_F(Conversions, WideCharacterBeyondSixteenBitsIsSubstituted) {
  if (sizeof(wchar_t) < 4) GTEST_SKIP() << "wchar_t is 16 bits here";
  unsigned char out[2] = {UNTOUCHED, UNTOUCHED};
  int32_t flag = 0;
  const wchar_t beyond = static_cast<wchar_t>(0x13000);
  EXPECT_EQ(wchar_to_cp(&tables_, beyond, out, '?', &flag), 1);
  EXPECT_EQ(out[0], '?');
  EXPECT_EQ(out[1], UNTOUCHED);
  EXPECT_EQ(flag, 1);
}

}  // namespace
