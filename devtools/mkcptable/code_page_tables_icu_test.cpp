// The code page tables the build makes, read through the code page library
// and held against ICU's round-trip mapping of the converter each is made
// from, in both directions and for every one- and two-byte sequence, and
// against glibc's iconv where it has the code page. The tables are the
// lower-case copies cp<n>.uni in the folder CODE_PAGE_TABLES_DIR names.
#include <iconv.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/uset.h>

#include "common/codepage/conversions.h"
#include "common/codepage/cp_tables.h"
#include "common/codepage/testing/test_code_page_policy.h"

namespace {

// The converter of each table and its limits, as devtools/mkcptable's build
// file and doc/code_page_tables.md state them. Limited: single bytes
// 0x00..single_last and two-byte characters in the lead x trail area only.
struct table_source {
  uint32_t code_page;
  const char* converter;
  bool limited;
  unsigned single_last;
  unsigned lead_first, lead_last, trail_first, trail_last;
};

const table_source SOURCES[] = {
    {850, "ibm-850_P100-1995", false, 0, 0, 0, 0, 0},
    {1252, "ibm-5348_P100-1997", false, 0, 0, 0, 0, 0},
    {942, "ibm-942_P12A-1999", false, 0, 0, 0, 0, 0},
    {949, "windows-949-2000", false, 0, 0, 0, 0, 0},
    {950, "windows-950-2000", false, 0, 0, 0, 0, 0},
    {1381, "ibm-1386_P100-2001", true, 0x7F, 0xA1, 0xF7, 0xA1, 0xFE},
    {37, "ibm-37_P100-1995", false, 0, 0, 0, 0, 0},
    {819, "ISO-8859-1", false, 0, 0, 0, 0, 0},
};

constexpr uint16_t NONE = 0xFFFF;

// ICU's view of one converter: which code points round-trip, how they
// encode, how byte sequences decode, and which bytes start two bytes.
class icu_oracle {
 public:
  explicit icu_oracle(const table_source& source) : source_(source) {
    UErrorCode status = U_ZERO_ERROR;
    converter_ = ucnv_open(source.converter, &status);
    if (U_FAILURE(status)) {
      converter_ = nullptr;
      return;
    }
    ucnv_setFromUCallBack(converter_, UCNV_FROM_U_CALLBACK_STOP, nullptr,
                          nullptr, nullptr, &status);
    ucnv_setToUCallBack(converter_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr,
                        nullptr, &status);
    round_trip_ = uset_openEmpty();
    ucnv_getUnicodeSet(converter_, round_trip_, UCNV_ROUNDTRIP_SET, &status);
    if (U_FAILURE(status)) {
      ucnv_close(converter_);
      converter_ = nullptr;
    }
  }
  ~icu_oracle() {
    if (round_trip_) uset_close(round_trip_);
    if (converter_) ucnv_close(converter_);
  }
  icu_oracle(const icu_oracle&) = delete;
  icu_oracle& operator=(const icu_oracle&) = delete;

  bool opened() const { return converter_ != nullptr; }

  // The bytes of a round-trip code point (1 or 2, inside the limits), or 0.
  int encode(uint16_t value, unsigned char* out) const {
    if (!uset_contains(round_trip_, value)) return 0;
    const UChar unit = static_cast<UChar>(value);
    char bytes[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_fromUChars(converter_, bytes, sizeof bytes, &unit, 1, &status);
    if (U_FAILURE(status) || length < 1 || length > 2) return 0;
    out[0] = static_cast<unsigned char>(bytes[0]);
    out[1] = length == 2 ? static_cast<unsigned char>(bytes[1]) : 0;
    if (!inside(out, length)) return 0;
    return length;
  }

  // The round-trip code point that exactly these bytes stand for, or NONE.
  uint16_t decode(const unsigned char* bytes, int length) const {
    if (!inside(bytes, length)) return NONE;
    UChar out[4];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t units =
        ucnv_toUChars(converter_, out, 4, reinterpret_cast<const char*>(bytes),
                      length, &status);
    if (U_FAILURE(status) || units != 1) return NONE;
    unsigned char again[2];
    if (encode(out[0], again) != length || again[0] != bytes[0] ||
        (length == 2 && again[1] != bytes[1])) {
      return NONE;
    }
    return out[0];
  }

  // ICU reads the byte as the first of two (alone it is a truncated
  // character); for a limited table only inside the lead byte range.
  bool lead(unsigned byte) const {
    if (source_.limited &&
        (byte < source_.lead_first || byte > source_.lead_last)) {
      return false;
    }
    const char alone[1] = {static_cast<char>(byte)};
    UChar out[4];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUChars(converter_, out, 4, alone, 1, &status);
    return status == U_TRUNCATED_CHAR_FOUND;
  }

 private:
  bool inside(const unsigned char* bytes, int length) const {
    if (!source_.limited) return true;
    if (length == 1) return bytes[0] <= source_.single_last;
    return bytes[0] >= source_.lead_first && bytes[0] <= source_.lead_last &&
           bytes[1] >= source_.trail_first && bytes[1] <= source_.trail_last;
  }

  table_source source_;
  UConverter* converter_ = nullptr;
  USet* round_trip_ = nullptr;
};

class code_page_tables_test : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* folder = getenv("CODE_PAGE_TABLES_DIR");
    if (folder == nullptr || folder[0] == 0) {
      GTEST_SKIP() << "CODE_PAGE_TABLES_DIR is not set";
    }
    test_code_page_folder(folder);
  }
};

TEST_F(code_page_tables_test, agree_with_icu_round_trip_mapping) {
  for (const table_source& source : SOURCES) {
    SCOPED_TRACE(source.code_page);
    icu_oracle icu(source);
    ASSERT_TRUE(icu.opened()) << source.converter;
    cp_tables* tables = make_cp_tables(source.code_page);
    ASSERT_NE(tables, nullptr) << "cp" << source.code_page << ".uni";

    // From Unicode: the code page bytes of every round-trip code point, no
    // mapping (the substitute, flagged) for everything else.
    unsigned from_failures = 0;
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
      unsigned char expected[2] = {0, 0};
      const int expected_length =
          icu.encode(static_cast<uint16_t>(u), expected);
      unsigned char ours[2] = {0, 0};
      int32_t flag = -1;
      const int length = wchar_to_cp<char16_t>(tables, static_cast<char16_t>(u),
                                               ours, '?', &flag);
      const bool same = expected_length == 0
                            ? flag == 1 && length == 1 && ours[0] == '?'
                            : flag == 0 && length == expected_length &&
                                  ours[0] == expected[0] &&
                                  (length == 1 || ours[1] == expected[1]);
      if (!same && ++from_failures <= 10) {
        ADD_FAILURE() << "U+" << std::hex << u << ": ICU " << expected_length
                      << " bytes " << unsigned(expected[0]) << " "
                      << unsigned(expected[1]) << ", ours " << length
                      << " bytes " << unsigned(ours[0]) << " "
                      << unsigned(ours[1]) << " flag " << flag;
      }
    }
    EXPECT_EQ(from_failures, 0u);

    // To Unicode: lead bytes agree, and every single byte and every pair
    // after a lead byte decodes to ICU's round-trip code point or to none.
    unsigned to_failures = 0;
    for (unsigned first = 0; first < 256; ++first) {
      const unsigned char alone[2] = {static_cast<unsigned char>(first), 0};
      char16_t value = 0;
      int32_t flag = -1;
      const int length =
          cp_to_wchar<char16_t>(tables, alone, &value, u'?', &flag);
      const bool lead = icu.lead(first);
      if ((length == 2) != lead) {
        ADD_FAILURE() << "byte 0x" << std::hex << first << ": ICU lead " << lead
                      << ", ours " << length << " bytes";
        ++to_failures;
        continue;
      }
      if (!lead) {
        // The library gives a zero byte no mapping (it ends texts), where
        // ICU has U+0000.
        const uint16_t expected = first == 0 ? NONE : icu.decode(alone, 1);
        const uint16_t ours = flag == 1 ? NONE : value;
        if (ours != expected && ++to_failures <= 10) {
          ADD_FAILURE() << "byte 0x" << std::hex << first << ": ICU "
                        << expected << ", ours " << ours;
        }
        continue;
      }
      for (unsigned second = 0; second < 256; ++second) {
        const unsigned char pair[2] = {static_cast<unsigned char>(first),
                                       static_cast<unsigned char>(second)};
        const int pair_length =
            cp_to_wchar<char16_t>(tables, pair, &value, u'?', &flag);
        const uint16_t expected = icu.decode(pair, 2);
        const uint16_t ours = flag == 1 ? NONE : value;
        if ((pair_length != 2 || ours != expected) && ++to_failures <= 10) {
          ADD_FAILURE() << "bytes 0x" << std::hex << first << " 0x" << second
                        << ": ICU " << expected << ", ours " << ours;
        }
      }
    }
    EXPECT_EQ(to_failures, 0u);
    delete tables;
  }
}

// Decodes bytes with glibc's iconv into one UTF-16 unit; NONE when iconv
// does not define the sequence as exactly one BMP character.
uint16_t iconv_decode(iconv_t cd, const unsigned char* bytes, size_t length) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[2] = {static_cast<char>(bytes[0]),
                static_cast<char>(length > 1 ? bytes[1] : 0)};
  char* in_p = in;
  size_t in_left = length;
  unsigned char out[8];
  char* out_p = reinterpret_cast<char*>(out);
  size_t out_left = sizeof out;
  if (iconv(cd, &in_p, &in_left, &out_p, &out_left) ==
          static_cast<size_t>(-1) ||
      in_left != 0 || sizeof out - out_left != 2) {
    return NONE;
  }
  return static_cast<uint16_t>(out[0] | out[1] << 8);
}

// Sequences where the table deliberately differs from glibc: the value the
// table holds and glibc's.
struct known_difference {
  uint32_t code_page;
  unsigned sequence;  // one byte, or lead << 8 | trail
  uint16_t ours;
  uint16_t glibc;
};

const known_difference KNOWN_DIFFERENCES[] = {
    // IBM's PC code pages move three controls: 0x1A is U+001C, 0x1C is
    // U+007F and 0x7F is U+001A; glibc keeps them in place.
    {850, 0x1A, 0x001C, 0x001A},
    {850, 0x1C, 0x007F, 0x001C},
    {850, 0x7F, 0x001A, 0x007F},
    {1381, 0x1A, 0x001C, 0x001A},
    {1381, 0x1C, 0x007F, 0x001C},
    {1381, 0x7F, 0x001A, 0x007F},
    // GB 2312's middle dot and dash: ibm-1386 (like Windows' 936) reads
    // them as U+00B7 and U+2014, glibc as U+30FB and U+2015.
    {1381, 0xA1A4, 0x00B7, 0x30FB},
    {1381, 0xA1AA, 0x2014, 0x2015},
    // Big5 has these characters twice. The table decodes only the position
    // that the character encodes back to (U+5341 is 0xA451, U+2550 is
    // 0xF9F9, ...), as ICU's round trip does; glibc reads both.
    {950, 0xA2A4, NONE, 0x2550},
    {950, 0xA2A5, NONE, 0x255E},
    {950, 0xA2A6, NONE, 0x256A},
    {950, 0xA2A7, NONE, 0x2561},
    {950, 0xA2CC, NONE, 0x5341},
    {950, 0xA2CE, NONE, 0x5345},
    {950, 0xF9FA, NONE, 0x256D},
    {950, 0xF9FB, NONE, 0x256E},
    {950, 0xF9FC, NONE, 0x2570},
    {950, 0xF9FD, NONE, 0x256F},
};

const known_difference* find_known(uint32_t code_page, unsigned sequence) {
  for (const known_difference& k : KNOWN_DIFFERENCES) {
    if (k.code_page == code_page && k.sequence == sequence) return &k;
  }
  return nullptr;
}

// Every sequence that glibc defines decodes to the same character through
// the table (sequences glibc leaves undefined, such as 0x81 in CP1252, may
// still have a mapping in the table). Two-byte sequences only for the lead
// bytes of the table.
TEST_F(code_page_tables_test, agree_with_glibc_iconv) {
  struct glibc_page {
    uint32_t code_page;
    const char* charset;
  };
  const glibc_page pages[] = {
      {850, "IBM850"}, {1252, "CP1252"}, {37, "IBM037"},   {819, "ISO-8859-1"},
      {949, "CP949"},  {950, "BIG5"},    {1381, "GB2312"},
  };
  for (const glibc_page& page : pages) {
    SCOPED_TRACE(page.charset);
    iconv_t cd = iconv_open("UTF-16LE", page.charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      ADD_FAILURE() << "glibc has no " << page.charset;
      continue;
    }
    cp_tables* tables = make_cp_tables(page.code_page);
    ASSERT_NE(tables, nullptr);
    unsigned compared = 0;
    unsigned failures = 0;
    auto check = [&](const unsigned char* bytes, int length) {
      const uint16_t glibc = iconv_decode(cd, bytes, length);
      if (glibc == NONE) return;
      char16_t value = 0;
      int32_t flag = -1;
      const int used =
          cp_to_wchar<char16_t>(tables, bytes, &value, u'?', &flag);
      const uint16_t ours = flag == 1 || used != length ? NONE : value;
      const unsigned sequence =
          length == 1 ? bytes[0] : bytes[0] << 8 | bytes[1];
      const known_difference* known = find_known(page.code_page, sequence);
      ++compared;
      const bool as_expected =
          known ? ours == known->ours && glibc == known->glibc : ours == glibc;
      if (!as_expected && ++failures <= 10) {
        ADD_FAILURE() << "sequence 0x" << std::hex << sequence << ": glibc "
                      << glibc << ", ours " << ours;
      }
    };
    for (unsigned first = 1; first < 256; ++first) {
      const unsigned char alone[2] = {static_cast<unsigned char>(first), 0};
      char16_t value = 0;
      int32_t flag = 0;
      if (cp_to_wchar<char16_t>(tables, alone, &value, u'?', &flag) == 1) {
        check(alone, 1);
        continue;
      }
      for (unsigned second = 0; second < 256; ++second) {
        const unsigned char pair[2] = {static_cast<unsigned char>(first),
                                       static_cast<unsigned char>(second)};
        check(pair, 2);
      }
    }
    EXPECT_EQ(failures, 0u);
    EXPECT_GT(compared, 0u);
    iconv_close(cd);
    delete tables;
  }
}

// The byte the catalogs write their escapes with is the backslash in every
// table, both ways.
TEST_F(code_page_tables_test, backslash_is_0x5c_except_in_ebcdic) {
  for (const table_source& source : SOURCES) {
    SCOPED_TRACE(source.code_page);
    cp_tables* tables = make_cp_tables(source.code_page);
    ASSERT_NE(tables, nullptr);
    // EBCDIC 37 has the backslash at 0xE0.
    const unsigned char expected = source.code_page == 37 ? 0xE0 : 0x5C;
    unsigned char out[2] = {0, 0};
    int32_t flag = -1;
    EXPECT_EQ(wchar_to_cp<char16_t>(tables, u'\\', out, '?', &flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(out[0], expected);
    const unsigned char in[2] = {expected, 0};
    char16_t value = 0;
    EXPECT_EQ(cp_to_wchar<char16_t>(tables, in, &value, u'?', &flag), 1);
    EXPECT_EQ(value, u'\\');
    delete tables;
  }
}

}  // namespace
