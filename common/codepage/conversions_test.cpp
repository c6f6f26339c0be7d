// The conversions through code page tables: CompUnicode text to code page
// bytes at the capacity boundaries, single characters in both directions
// for both wide character types, and whole code page texts to wide
// characters against cp_to_wchar a character at a time. Runs natively and under
// Wine, where table objects are shared by name with every program of the
// prefix: the code page numbers made up here are 64xxx, used by no other test.
#include "common/codepage/conversions.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <random>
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

// Whole code page texts to wide characters, for both kinds of table.
// A single-byte page: ASCII letters and marks, a Latin block with holes,
// nothing for the control bytes, and one byte for the value 0xFFFE.
table_description single_byte_table() {
  std::vector<uint16_t> latin;
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    latin.push_back(b % 7 == 0 ? CP_NO_MAPPING
                               : static_cast<uint16_t>(b + 0x100));
  }
  latin[0xFE - 0x80] = 0xFFFE;
  table_description t;
  t.to_unicode.push_back(
      block(0x00, run_range(0x20, 0x7E, 0x0020), listed_range(0x80, latin)));
  // From Unicode: ASCII, and U+0180..U+01FF to 0x80..0xFF with holes.
  std::vector<uint16_t> high_latin;
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    high_latin.push_back(b % 7 == 0 ? CP_NO_MAPPING : static_cast<uint16_t>(b));
  }
  t.from_unicode.push_back(block(0x00, run_range(0x20, 0x7E, 0x0020)));
  t.from_unicode.push_back(block(0x01, listed_range(0x80, high_latin)));
  return t;
}

// A double-byte page: two lead bytes with blocks of one and two ranges and
// holes, a lead byte whose block holds 0xFFFE, single bytes as above.
table_description lead_byte_table() {
  table_description t = single_byte_table();
  t.to_unicode[0].second =
      listed_range(0xA0, {0x00E0, CP_NO_MAPPING, 0x00E2, 0x00E3});
  t.to_unicode.push_back(
      block(0x81, listed_range(0x40, {0x3000, CP_NO_MAPPING, 0x3002, 0x3003}),
            run_range(0x80, 0xFC, 0x4E00)));
  t.to_unicode.push_back(block(0x82, run_range(0x00, 0xFF, 0x5000)));
  t.to_unicode.push_back(block(0xFE, listed_range(0x41, {0xFFFE, 0x7000})));
  // From Unicode, besides the single bytes: two-byte values with holes, and
  // single bytes from a high block, as half-width forms are.
  t.from_unicode.push_back(
      block(0x30, listed_range(0x00, {0x8140, CP_NO_MAPPING, 0x8142, 0x8143})));
  t.from_unicode.push_back(
      block(0x4E, run_range(0x00, 0x7C, 0x8180), listed_range(0x80, {0x8220})));
  t.from_unicode.push_back(block(0xFF, run_range(0x61, 0x9F, 0x00A1)));
  return t;
}

// A single-byte page that maps every byte but the zero byte, as most do.
table_description full_single_byte_table() {
  std::vector<uint16_t> latin;
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    latin.push_back(static_cast<uint16_t>(b + 0x100));
  }
  latin[0xFE - 0x80] = 0xFFFE;
  table_description t = single_byte_table();
  t.to_unicode[0] =
      block(0x00, run_range(0x01, 0x7F, 0x0001), listed_range(0x80, latin));
  return t;
}

constexpr uint32_t SINGLE_BYTE = 64002;
constexpr uint32_t LEAD_BYTES = 64003;
constexpr uint32_t FULL_SINGLE_BYTE = 64004;

template <typename WideChar>
class TextToWide : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(folder_.write_table(SINGLE_BYTE, single_byte_table()), 1);
    ASSERT_EQ(folder_.write_table(LEAD_BYTES, lead_byte_table()), 1);
    ASSERT_EQ(folder_.write_table(FULL_SINGLE_BYTE, full_single_byte_table()),
              1);
  }

  // The reference: cp_to_wchar a character at a time, a lead byte that
  // ends the text being one substitute (never given to cp_to_wchar, which
  // would read the byte after it).
  static std::vector<WideChar> by_character(
      cp_tables* tables, const std::vector<unsigned char>& text,
      WideChar substitute, int32_t* flag) {
    std::vector<WideChar> out;
    *flag = 0;
    for (size_t i = 0; i < text.size();) {
      const unsigned char pair[2] = {text[i], 'A'};
      WideChar character = 0;
      int32_t substituted = 0;
      if (i + 1 == text.size() && cp_to_wchar(tables, pair, &character,
                                              substitute, &substituted) == 2) {
        out.push_back(substitute);
        *flag = 1;
        break;
      }
      const int used =
          cp_to_wchar(tables, &text[i], &character, substitute, &substituted);
      EXPECT_GT(used, 0);
      if (used <= 0) break;
      out.push_back(character);
      *flag |= substituted;
      i += static_cast<size_t>(used);
    }
    return out;
  }

  table_folder folder_;
};

TYPED_TEST_SUITE(TextToWide, WideChars, WideCharNames);

// Random texts of every length up to a few hundred bytes, held in buffers
// of exactly their length: the same characters and flag as the reference,
// with room to spare, measured, and cut at a random capacity.
TYPED_TEST(TextToWide, MatchesCodePageCharactersOneAtATime) {
  using WideChar = TypeParam;
  std::vector<WideChar> substitutes = {static_cast<WideChar>('?'),
                                       static_cast<WideChar>(0xFFFE)};
  if (sizeof(WideChar) == 4) {
    substitutes.push_back(static_cast<WideChar>(0x1F600));
  }
  // Bytes worth drawing more often than the rest: the lead bytes, the zero
  // byte, unmapped and 0xFFFE bytes, and ASCII, which runs in long stretches
  // in real texts.
  const unsigned char awkward[] = {0x81, 0x82, 0xFE, 0x00, 0x01, 0x7F,
                                   0x80, 0xA1, 0xFF, 'A',  ' ',  0x41};
  const WideChar UNTOUCHED_UNIT = static_cast<WideChar>(0x5A5A);
  std::mt19937 random(20261213);
  for (uint32_t code_page : {SINGLE_BYTE, FULL_SINGLE_BYTE, LEAD_BYTES}) {
    cp_tables tables(code_page);
    for (int round = 0; round < 3000; ++round) {
      const size_t length = random() % 300;
      // Half the texts are mostly printable ASCII, the rest any bytes.
      const bool mostly_ascii = random() % 2 == 0;
      std::vector<unsigned char> text(length);
      for (unsigned char& byte : text) {
        const uint32_t kind = random() % 8;
        if (kind < 2) {
          byte = awkward[random() % sizeof awkward];
        } else if (kind < 4 || !mostly_ascii) {
          byte = static_cast<unsigned char>(random());
        } else {
          byte = static_cast<unsigned char>(0x20 + random() % 0x5F);
        }
      }
      const WideChar substitute = substitutes[random() % substitutes.size()];
      // A copy of exactly its length, so that a read past it shows under
      // the address sanitizer.
      std::unique_ptr<unsigned char[]> exact(new unsigned char[length + 1]);
      if (length > 0) memcpy(exact.get(), text.data(), length);
      const std::string what = "code page " + std::to_string(code_page) +
                               ", round " + std::to_string(round);

      int32_t want_flag = 0;
      const std::vector<WideChar> want =
          this->by_character(&tables, text, substitute, &want_flag);

      std::vector<WideChar> out(length + 2, UNTOUCHED_UNIT);
      int32_t flag = 7;
      ASSERT_EQ(cp_text_to_wchar(&tables, exact.get(), length, out.data(),
                                 out.size(), substitute, &flag),
                want.size() + 1)
          << what;
      EXPECT_EQ(flag, want_flag) << what;
      EXPECT_EQ(std::vector<WideChar>(out.begin(), out.begin() + want.size()),
                want)
          << what;
      EXPECT_EQ(out[want.size()], 0) << what;

      flag = 7;
      EXPECT_EQ(cp_text_to_wchar<WideChar>(&tables, exact.get(), length,
                                           nullptr, 0, substitute, &flag),
                want.size() + 1)
          << what;
      EXPECT_EQ(flag, want_flag) << what;

      const size_t capacity = random() % (want.size() + 2);
      std::vector<WideChar> cut(want.size() + 2, UNTOUCHED_UNIT);
      flag = 7;
      EXPECT_EQ(cp_text_to_wchar(&tables, exact.get(), length, cut.data(),
                                 capacity, substitute, &flag),
                want.size() + 1)
          << what << ", capacity " << capacity;
      EXPECT_EQ(flag, want_flag) << what;
      for (size_t i = 0; i < cut.size(); ++i) {
        const WideChar expected = i < std::min(capacity, want.size()) ? want[i]
                                  : i == want.size() && i < capacity
                                      ? static_cast<WideChar>(0)
                                      : UNTOUCHED_UNIT;
        ASSERT_EQ(cut[i], expected)
            << what << ", capacity " << capacity << " at " << i;
      }
    }
  }
}

// Random wide texts into code page bytes: the same bytes and flag as
// wchar_to_cp a character at a time, with exactly the room they need,
// measured, and cut at a random capacity (whole characters only, nothing
// written past what fits).
TYPED_TEST(TextToWide, WideTextMatchesCharactersOneAtATime) {
  using WideChar = TypeParam;
  const uint32_t awkward[] = {0x0000, 0x0041, 0x007F, 0x0080, 0x0180, 0x0187,
                              0x01FF, 0x3000, 0x3001, 0x3003, 0x4E00, 0x4E7C,
                              0x4E7D, 0x4E80, 0xFF61, 0xFF9F, 0xFFFF};
  const uint32_t blocks[] = {0x0000, 0x0100, 0x3000, 0x4E00, 0xFF00};
  std::mt19937 random(20261214);
  for (uint32_t code_page : {SINGLE_BYTE, LEAD_BYTES}) {
    cp_tables tables(code_page);
    for (int round = 0; round < 3000; ++round) {
      std::vector<WideChar> text(random() % 300);
      for (WideChar& character : text) {
        const uint32_t kind = random() % 8;
        uint32_t code;
        if (kind < 2) {
          code = awkward[random() % (sizeof awkward / sizeof awkward[0])];
        } else if (kind < 6) {
          code = blocks[random() % (sizeof blocks / sizeof blocks[0])] |
                 (random() % 0x100);
        } else if (kind < 7 || sizeof(WideChar) == 2) {
          code = random() % 0x10000;
        } else {
          code = 0x10000 + random() % 0x10000;  // beyond the tables
        }
        character = static_cast<WideChar>(code);
      }
      const unsigned char substitute = random() % 2 ? '?' : '*';
      const std::string what = "code page " + std::to_string(code_page) +
                               ", round " + std::to_string(round);

      std::vector<unsigned char> want;
      std::vector<size_t> widths;
      int32_t want_flag = 0;
      for (WideChar character : text) {
        unsigned char bytes[2];
        int32_t substituted = 0;
        const int width =
            wchar_to_cp(&tables, character, bytes, substitute, &substituted);
        ASSERT_GT(width, 0) << what;
        want.insert(want.end(), bytes, bytes + width);
        widths.push_back(static_cast<size_t>(width));
        want_flag |= substituted;
      }

      std::vector<unsigned char> out(want.size() + 1, UNTOUCHED);
      int32_t flag = 7;
      ASSERT_EQ(wchar_text_to_cp(&tables, text.data(), text.size(), out.data(),
                                 out.size(), substitute, &flag),
                want.size() + 1)
          << what;
      EXPECT_EQ(flag, want_flag) << what;
      EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.end() - 1), want)
          << what;
      EXPECT_EQ(out.back(), 0) << what;

      flag = 7;
      EXPECT_EQ(wchar_text_to_cp(&tables, text.data(), text.size(), nullptr, 0,
                                 substitute, &flag),
                want.size() + 1)
          << what;
      EXPECT_EQ(flag, want_flag) << what;

      const size_t capacity = random() % (want.size() + 2);
      size_t fits = 0;
      for (size_t width : widths) {
        if (fits + width > capacity) break;
        fits += width;
      }
      std::vector<unsigned char> cut(want.size() + 2, UNTOUCHED);
      EXPECT_EQ(wchar_text_to_cp(&tables, text.data(), text.size(), cut.data(),
                                 capacity, substitute, nullptr),
                want.size() + 1)
          << what;
      for (size_t i = 0; i < cut.size(); ++i) {
        const unsigned expected = i < fits ? want[i]
                                  : i == want.size() && i < capacity
                                      ? 0u
                                      : unsigned{UNTOUCHED};
        ASSERT_EQ(cut[i], expected)
            << what << ", capacity " << capacity << " at " << i;
      }
    }
  }
}

// The rule for a lead byte with no second byte, and for the empty text,
// spelled out.
TYPED_TEST(TextToWide, LeadByteAtTheEndIsOneSubstitute) {
  using WideChar = TypeParam;
  cp_tables tables(LEAD_BYTES);
  // Long enough for the table path, and as short as the character path.
  for (const std::string& prefix : {std::string(40, 'a'), std::string("a")}) {
    const std::string text = prefix + "\x81";
    std::vector<WideChar> out(text.size() + 1, 0x5A5A);
    int32_t flag = 0;
    ASSERT_EQ(cp_text_to_wchar(
                  &tables, reinterpret_cast<const unsigned char*>(text.data()),
                  text.size(), out.data(), out.size(),
                  static_cast<WideChar>('?'), &flag),
              text.size() + 1);
    EXPECT_EQ(out[text.size() - 1], static_cast<WideChar>('?'));
    EXPECT_EQ(out[text.size()], 0);
    EXPECT_EQ(flag, 1);
  }
  int32_t flag = 7;
  WideChar terminator = 0x5A5A;
  EXPECT_EQ(
      cp_text_to_wchar(&tables, reinterpret_cast<const unsigned char*>(""), 0,
                       &terminator, 1, static_cast<WideChar>('?'), &flag),
      1u);
  EXPECT_EQ(terminator, 0);
  EXPECT_EQ(flag, 0);
}

TYPED_TEST(TextToWide, WithoutTablesNothingConverts) {
  using WideChar = TypeParam;
  cp_tables missing(64097);  // no such file in the folder
  const unsigned char text[] = {'A', 'B'};
  WideChar out[3] = {0x5A5A, 0x5A5A, 0x5A5A};
  EXPECT_EQ(cp_text_to_wchar(&missing, text, sizeof text, out, 3,
                             static_cast<WideChar>('?'), nullptr),
            0u);
  EXPECT_EQ(cp_text_to_wchar<WideChar>(nullptr, text, sizeof text, out, 3, '?',
                                       nullptr),
            0u);
  EXPECT_EQ(out[0], 0x5A5A);
  const WideChar wide[] = {'A', 'B'};
  unsigned char bytes[3] = {UNTOUCHED, UNTOUCHED, UNTOUCHED};
  EXPECT_EQ(wchar_text_to_cp(&missing, wide, 2, bytes, 3, '?', nullptr), 0u);
  EXPECT_EQ(
      wchar_text_to_cp<WideChar>(nullptr, wide, 2, bytes, 3, '?', nullptr), 0u);
  EXPECT_EQ(bytes[0], UNTOUCHED);

  cp_tables fresh(SINGLE_BYTE);
  ASSERT_EQ(fresh.loaded(), 0);
  EXPECT_EQ(cp_text_to_wchar(&fresh, text, sizeof text, out, 3,
                             static_cast<WideChar>('?'), nullptr),
            3u);
  EXPECT_EQ(fresh.loaded(), 1);
  EXPECT_EQ(out[1], static_cast<WideChar>('B'));
}

}  // namespace
