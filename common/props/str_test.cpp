#include "common/props/str.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/codepage/tarvo_code_pages.h"

namespace {

std::vector<unsigned char> bytes_with_terminator(const Str& s) {
  const unsigned char* p = s.bytes();
  return std::vector<unsigned char>(p, p + s.length() + 1);
}

TEST(Str, DefaultIsEmptyWithoutBuffer) {
  Str s;
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s.data(), nullptr);
  EXPECT_EQ(s.capacity(), 0);
}

TEST(Str, NullIsTheEmptyString) {
  Str s;
  s.assign(nullptr);
  EXPECT_EQ(s.capacity(), 1);
  ASSERT_NE(s.data(), nullptr);
  EXPECT_STREQ(s.data(), "");
  EXPECT_EQ(s.length(), 0);
}

// Grows to one and a half times the need when too small, shrinks when more
// than twice the need, and otherwise keeps the very buffer.
TEST(Str, BufferFollowsTheGrowthRule) {
  Str s;
  const struct {
    const char* text;
    int32_t capacity;
    bool same_buffer;
  } steps[] = {
      {"abc", 6, false},     // 4 bytes needed
      {"abcdef", 10, false}, // 7 > 6
      {"a", 3, false},       // 2 * 2 < 10
      {"ab", 3, true},       // 3 fits, 6 is not below 3
      {"", 1, false},        // 2 * 1 < 3: shrinks to the bare terminator
  };
  for (const auto& step : steps) {
    const char* before = s.data();
    EXPECT_EQ(&s.assign(step.text), &s);
    EXPECT_STREQ(s.data(), step.text);
    EXPECT_EQ(s.length(), static_cast<int32_t>(strlen(step.text)));
    EXPECT_EQ(s.capacity(), step.capacity) << step.text;
    if (step.same_buffer) {
      EXPECT_EQ(s.data(), before) << step.text;
    }
  }
}

TEST(Str, AssignCopiesTheText) {
  char text[] = "message";
  Str s;
  s.assign(text);
  text[0] = 'X';
  EXPECT_STREQ(s.data(), "message");
  EXPECT_NE(s.data(), text);
}

TEST(UnicodeStr, EmptyTextIsOneZeroByte) {
  const tarvo_wchar empty[1] = {0};
  UnicodeStr s(empty);
  EXPECT_EQ(s.capacity(), 1);
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(bytes_with_terminator(s), std::vector<unsigned char>{0x00});
}

TEST(UnicodeStr, HoldsTheCompUnicodeForm) {
  const tarvo_wchar text[4] = {0x0041, 0x00E9, 0x4E2D, 0};
  UnicodeStr s(text);
  const std::vector<unsigned char> want = {0x44, 0xE6, 0x04, 0xA7,
                                           0x93, 0x04, 0x00};
  EXPECT_EQ(bytes_with_terminator(s), want);
  EXPECT_EQ(s.capacity(), 7);
  EXPECT_EQ(s.length(), 6);
}

// The conversion to the local code page runs through tarvo's real code page
// objects, whose default instance takes its code page from the locale when
// the program starts. CTest therefore runs these cases again in processes of
// their own: natively once per locale (STR_TEST_LOCALE names it, LOCPATH the
// folder of locales built for the tests), under Wine once in the system's
// own code page (STR_TEST_LOCALE=system). A plain run skips them.
struct LocalCase {
  const char* locale;
  uint32_t code_page;                // of the default instance
  std::vector<unsigned char> bytes;  // of A, e acute, a CJK ideograph
};

const LocalCase LOCAL_CASES[] = {
    // No table for 65001: the operating system's conversion writes UTF-8.
    {"de_DE.UTF-8", 65001, {0x41, 0xC3, 0xA9, 0xE4, 0xB8, 0xAD, 0x00}},
    // The ideograph cannot be shown and becomes '*'.
    {"en_US.ISO-8859-1", 1252, {0x41, 0xE9, 0x2A, 0x00}},
    // 932 is held as 942, whose table has two-byte characters but no
    // e acute.
    {"ja_JP.SHIFT_JIS", 942, {0x41, 0x2A, 0x92, 0x86, 0x00}},
};

// The case for this run, or null (with the reason in *why).
const LocalCase* local_case(std::string* why) {
  const char* locale = getenv("STR_TEST_LOCALE");
  if (locale == nullptr) {
    *why = "runs under a locale of its own";
    return nullptr;
  }
  const uint32_t code_page = tarvo_default_tables().code_page();
  for (const LocalCase& c : LOCAL_CASES) {
    if (strcmp(locale, "system") == 0 ? c.code_page == code_page
                                      : strcmp(locale, c.locale) == 0) {
      return &c;
    }
  }
  *why = std::string("no expectation for ") + locale + ", code page " +
         std::to_string(code_page);
  return nullptr;
}

// Natively, whether the run's locale was built (localedef and the locale
// sources, Debian package locales, are needed).
bool locale_built(const char* locale) {
#ifdef STR_TEST_LOCALES
  const std::string ctype =
      std::string(STR_TEST_LOCALES) + "/" + locale + "/LC_CTYPE";
  FILE* probe = fopen(ctype.c_str(), "rb");
  if (probe == nullptr) return false;
  fclose(probe);
#endif
  (void)locale;
  return true;
}

TEST(UnicodeStrToLocal, ConvertsInPlaceToTheLocalCodePage) {
  std::string why;
  const LocalCase* c = local_case(&why);
  if (c == nullptr && getenv("STR_TEST_LOCALE") == nullptr) GTEST_SKIP() << why;
  ASSERT_NE(c, nullptr) << why;
  ASSERT_TRUE(locale_built(c->locale)) << c->locale << " was not built";
  ASSERT_EQ(tarvo_default_tables().code_page(), c->code_page);

  const tarvo_wchar text[4] = {0x0041, 0x00E9, 0x4E2D, 0};
  UnicodeStr s(text);
  ASSERT_EQ(s.to_local(), 1);
  EXPECT_EQ(bytes_with_terminator(s), c->bytes);
  EXPECT_EQ(s.capacity(), static_cast<int32_t>(c->bytes.size()));
}

TEST(UnicodeStrToLocal, EmptyTextStaysEmpty) {
  if (getenv("STR_TEST_LOCALE") == nullptr) {
    GTEST_SKIP() << "runs under a locale of its own";
  }
  const tarvo_wchar empty[1] = {0};
  UnicodeStr s(empty);
  ASSERT_EQ(s.to_local(), 1);
  EXPECT_EQ(s.capacity(), 1);
  EXPECT_EQ(bytes_with_terminator(s), std::vector<unsigned char>{0x00});
}

}  // namespace
