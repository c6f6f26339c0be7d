// tarvo's code pages on POSIX, under real locales compiled for the tests:
// the default code page that a locale's codeset gives, and the conversion
// through the C library that stands in for the system's, checked against
// iconv.
#include <errno.h>
#include <iconv.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/codepage/code_page_policy.h"
#include "common/codepage/cp_tables.h"
#include "common/codepage/tarvo_code_pages.h"
#include "common/codepage/testing/tarvo_test_support.h"
#include "common/platform/platform.h"
#include "common/platform/wide_char.h"
#include "testing/child_process.h"
#include "testing/environment.h"

namespace {

const char LOCALES[] = CODEPAGE_TEST_LOCALES;

bool locale_built(const char* name) {
  struct stat st;
  return stat((std::string(LOCALES) + "/" + name).c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

// Runs the C library in a test locale, as if the environment named it, and
// puts the environment and the locale back when it goes.
class locale_environment {
 public:
  explicit locale_environment(const char* name) {
    save("LOCPATH", &locpath_);
    save("LC_ALL", &lc_all_);
    set_env("LOCPATH", LOCALES);
    set_env("LC_ALL", name);
    ok_ = setlocale(LC_ALL, "") != nullptr;
  }
  ~locale_environment() {
    restore("LOCPATH", locpath_);
    restore("LC_ALL", lc_all_);
    setlocale(LC_ALL, "");
  }
  bool ok() const { return ok_; }

 private:
  struct saved {
    bool set = false;
    std::string value;
  };
  static void save(const char* name, saved* out) {
    const char* value = getenv(name);
    out->set = value != nullptr;
    if (value != nullptr) out->value = value;
  }
  static void restore(const char* name, const saved& in) {
    set_env(name, in.set ? in.value.c_str() : nullptr);
  }
  saved locpath_;
  saved lc_all_;
  bool ok_ = false;
};

// What iconv makes of the units in charset, one character at a time (a
// surrogate pair is one), a character it cannot convert giving substitute.
std::string iconv_expected(const std::vector<tarvo_wchar>& units,
                           const char* charset, char substitute,
                           int* substituted) {
  *substituted = 0;
  iconv_t cd = iconv_open(charset, "UTF-16LE");
  if (cd == (iconv_t)-1)
    return "iconv cannot convert to " + std::string(charset);
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    size_t n = 1;
    if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() &&
        units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      n = 2;
    }
    char in[4];
    for (size_t k = 0; k < n; ++k) {
      in[2 * k] = static_cast<char>(units[i + k] & 0xFF);
      in[2 * k + 1] = static_cast<char>(units[i + k] >> 8);
    }
    char bytes[16];
    char* in_at = in;
    size_t in_left = 2 * n;
    char* out_at = bytes;
    size_t out_left = sizeof bytes;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == (size_t)-1) {
      out.push_back(substitute);
      *substituted = 1;
    } else {
      out.append(bytes, sizeof bytes - out_left);
    }
    i += n - 1;
  }
  iconv_close(cd);
  return out;
}

struct locale_case {
  const char* locale;
  const char* charset;
};

const locale_case CONVERSION_LOCALES[] = {
    {"de_DE.UTF-8", "UTF-8"},
    {"en_US.ISO-8859-1", "ISO-8859-1"},
    {"zh_CN.GBK", "GBK"},
    {"ru_RU.KOI8-R", "KOI8-R"},
};

// Latin, a currency sign outside Latin-1, a character outside the 16-bit
// range as a surrogate pair, a lone surrogate, Chinese and Cyrillic.
const std::vector<tarvo_wchar> MIXED_TEXT = {
    'a', 0xE4, 0x20AC, 0xD83D, 0xDE00, 0xD800, 'z', 0x4E2D, 0x0416, 0xDC00};

TEST(PosixCodePages, DefaultCodePageFollowsTheLocalesCodeset) {
  struct {
    const char* locale;
    uint32_t code_page;
  } cases[] = {
      {"de_DE.UTF-8", 65001},   {"en_US.ISO-8859-1", 1252},
      {"en_US.CP1252", 1252},   {"zh_CN.GBK", 1381},
      {"ja_JP.SHIFT_JIS", 942}, {"zh_TW.BIG5", 950},
      {"ko_KR.CP949", 949},     {"zh_CN.GB2312", 20936},
  };
  for (const auto& c : cases) {
    if (!locale_built(c.locale)) {
      ADD_FAILURE() << c.locale << " was not built into " << LOCALES;
      continue;
    }
    locale_environment env(c.locale);
    ASSERT_TRUE(env.ok()) << c.locale;
    EXPECT_EQ(cp_default_code_page(), c.code_page) << c.locale;
    EXPECT_EQ(cp_tables(0).code_page(), c.code_page) << c.locale;
  }
}

TEST(PosixCodePages, SystemConversionMatchesIconv) {
  for (const locale_case& c : CONVERSION_LOCALES) {
    if (!locale_built(c.locale)) {
      ADD_FAILURE() << c.locale << " was not built into " << LOCALES;
      continue;
    }
    locale_environment env(c.locale);
    ASSERT_TRUE(env.ok()) << c.locale;
    int substituted = 0;
    const std::string expected =
        iconv_expected(MIXED_TEXT, c.charset, '*', &substituted);
    ASSERT_FALSE(expected.empty()) << c.locale;

    int32_t used = 7;
    EXPECT_EQ(plat_wide_to_ansi(MIXED_TEXT.data(), MIXED_TEXT.size(), nullptr,
                                0, '*', &used),
              expected.size())
        << c.locale << ": the measuring call";
    EXPECT_EQ(used, substituted) << c.locale;

    std::string out(expected.size() + 4, 'x');
    used = 7;
    ASSERT_EQ(plat_wide_to_ansi(MIXED_TEXT.data(), MIXED_TEXT.size(), &out[0],
                                expected.size(), '*', &used),
              expected.size())
        << c.locale;
    EXPECT_EQ(out.substr(0, expected.size()), expected) << c.locale;
    EXPECT_EQ(out.substr(expected.size()), "xxxx") << c.locale;
    EXPECT_EQ(used, substituted) << c.locale;

    // One byte short: nothing is written at all.
    std::string short_out(expected.size(), 'x');
    EXPECT_EQ(plat_wide_to_ansi(MIXED_TEXT.data(), MIXED_TEXT.size(),
                                &short_out[0], expected.size() - 1, '*', &used),
              0u)
        << c.locale;
    EXPECT_EQ(short_out, std::string(expected.size(), 'x')) << c.locale;
  }
}

TEST(PosixCodePages, SubstitutionIsReported) {
  ASSERT_TRUE(locale_built("en_US.ISO-8859-1"))
      << "no en_US.ISO-8859-1 in " << LOCALES;
  locale_environment env("en_US.ISO-8859-1");
  ASSERT_TRUE(env.ok());
  struct {
    std::vector<tarvo_wchar> units;
    const char* bytes;
    int32_t used;
  } cases[] = {
      {{'A', 0xFF}, "A\xFF", 0},
      {{0x20AC}, "?", 1},
      {{0xDBFF, 'B'}, "?B", 1},    // a high surrogate without its partner
      {{0xD83D, 0xDE00}, "?", 1},  // one character, one substitute
      {{0}, "", 0},                // U+0000 is the zero byte
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const auto& c = cases[i];
    char out[8];
    int32_t used = 7;
    const size_t n = plat_wide_to_ansi(c.units.data(), c.units.size(), out,
                                       sizeof out, '?', &used);
    const size_t expected_length = c.units[0] == 0 ? 1 : strlen(c.bytes);
    ASSERT_EQ(n, expected_length) << "case " << i;
    EXPECT_EQ(memcmp(out, c.bytes, n), 0) << "case " << i;
    EXPECT_EQ(used, c.used) << "case " << i;
  }
  // No units: nothing to convert.
  int32_t used = 7;
  char out[4];
  EXPECT_EQ(
      plat_wide_to_ansi(MIXED_TEXT.data(), 0, out, sizeof out, '?', &used), 0u);
  EXPECT_EQ(used, 0);
}

// The whole road of a message without the default instance's table, in a
// copy of this program without tables that runs in each test locale: the
// locale that the table search sets from the environment decides the bytes.
const char CHILD_CHARSET[] = "TARVO_CODE_PAGES_TEST_CHARSET";

const std::vector<tarvo_wchar> MESSAGE = {'G', 'r', 0xFC,   0xDF,
                                          'e', ' ', 0x20AC, 0x4E2D};

TEST(PosixCodePages, MessagesConvertInTheEnvironmentsLocale) {
  copy_of_self copy;
  ASSERT_TRUE(copy.ready());
  for (const locale_case& c : CONVERSION_LOCALES) {
    if (!locale_built(c.locale)) {
      ADD_FAILURE() << c.locale << " was not built into " << LOCALES;
      continue;
    }
    locale_environment env(c.locale);
    ASSERT_TRUE(env.ok()) << c.locale;
    ASSERT_TRUE(set_env(CHILD_CHARSET, c.charset));
    EXPECT_EQ(copy.run("PosixCodePagesChild.MessageInTheLocale",
                       "TARVO_CODE_PAGES_TEST_CHILD"),
              1)
        << c.locale;
    set_env(CHILD_CHARSET, nullptr);
  }
}

TEST(PosixCodePagesChild, MessageInTheLocale) {
  const char* charset = getenv(CHILD_CHARSET);
  if (charset == nullptr || getenv("TARVO_CODE_PAGES_TEST_CHILD") == nullptr) {
    GTEST_SKIP() << "runs in a copy of this program in a test locale";
  }
  int substituted = 0;
  const std::string expected =
      iconv_expected(MESSAGE, charset, '*', &substituted);
  const std::string text =
      compunicode_text(std::vector<unsigned>(MESSAGE.begin(), MESSAGE.end()));
  const unsigned char* source =
      reinterpret_cast<const unsigned char*>(text.c_str());
  int32_t flag = 7;
  const uint32_t size = compunicode_to_local(source, nullptr, 0, '*', &flag);
  ASSERT_EQ(size, expected.size() + 1) << charset;
  std::string out(size, 'x');
  ASSERT_EQ(
      compunicode_to_local(source, reinterpret_cast<unsigned char*>(&out[0]),
                           size, '*', &flag),
      size)
      << charset;
  EXPECT_EQ(out, expected + std::string(1, '\0')) << charset;
  EXPECT_EQ(flag, substituted) << charset;
  EXPECT_EQ(tarvo_default_tables().loaded(), 0) << "no table beside the copy";
  if (!HasFailure()) child_test_finished();
}

}  // namespace
