// set_ctype_from_environment against the C library setting every category
// (setlocale(LC_ALL, "")), under real locales compiled for the tests: the
// same success, the same LC_CTYPE and codeset, and nothing changed when it
// fails, whichever locale variables are set to whatever.
#include "common/codepage/nlsprint_locale.h"

#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/environment.h"

namespace {

const char* const VARIABLES[] = {
    "LC_ALL",         "LANG",        "LC_CTYPE",   "LC_MESSAGES",
    "LC_NUMERIC",     "LC_TIME",     "LC_COLLATE", "LC_MONETARY",
    "LC_PAPER",       "LC_NAME",     "LC_ADDRESS", "LC_TELEPHONE",
    "LC_MEASUREMENT", "LC_IDENTIFICATION"};

// Names that load (two spellings of one), that are the built-in locale,
// that name no installed locale, and that the C library refuses.
const char* const NAMES[] = {
    "",          "C",           "POSIX",       "de_DE.UTF-8",
    "de_DE.utf8", "en_US.ISO-8859-1", "zh_TW.BIG5", "ja_JP.EUC-JP",
    "xx_XX.UTF-8", "de_XX",     "../de_DE.UTF-8", "/nowhere/de_DE.UTF-8"};

// What a setting left: whether it succeeded, LC_CTYPE's name and codeset,
// and every category's names.
struct outcome {
  bool loaded;
  std::string ctype;
  std::string codeset;
  std::string all;
};

outcome observe(bool loaded) {
  return {loaded, setlocale(LC_CTYPE, nullptr), nl_langinfo(CODESET),
          setlocale(LC_ALL, nullptr)};
}

// The locale variables for one test: all removed, LOCPATH at the compiled
// test locales; everything restored, and the C locale set, afterwards.
class locale_variables {
 public:
  locale_variables() {
    env_.set("LOCPATH", CODEPAGE_TEST_LOCALES);
    for (const char* name : VARIABLES) env_.set(name, nullptr);
  }
  ~locale_variables() { setlocale(LC_ALL, "C"); }
  void set(const char* name, const char* value) { env_.set(name, value); }

 private:
  scoped_env env_;
};

// Both ways from the same start (the C locale, or every category of
// start_locale): the result, LC_CTYPE and the codeset agree; a failure
// leaves every category as it was; a success may differ only in the
// categories other than LC_CTYPE, which the reference sets as well.
void expect_same_as_every_category(const char* start_locale,
                                   const std::string& what) {
  setlocale(LC_ALL, start_locale);
  const std::string start = setlocale(LC_ALL, nullptr);
  const outcome reference = observe(setlocale(LC_ALL, "") != nullptr);
  setlocale(LC_ALL, start_locale);
  const outcome fast = observe(set_ctype_from_environment() == 1);
  EXPECT_EQ(fast.loaded, reference.loaded) << what;
  EXPECT_EQ(fast.ctype, reference.ctype) << what;
  EXPECT_EQ(fast.codeset, reference.codeset) << what;
  if (!reference.loaded) {
    EXPECT_EQ(fast.all, start) << what;
  }
}

TEST(NlsprintLocale, ChosenCases) {
  struct variable {
    const char* name;
    const char* value;
  };
  const std::vector<std::vector<variable>> cases = {
      {},
      {{"LANG", "de_DE.UTF-8"}},
      {{"LC_ALL", "de_DE.UTF-8"}},
      {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}},
      {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "xx_XX.UTF-8"}},
      {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "en_US.ISO-8859-1"}},
      {{"LANG", "de_DE.UTF-8"}, {"LC_CTYPE", "en_US.ISO-8859-1"}},
      {{"LANG", "xx_XX"}, {"LC_CTYPE", "de_DE.UTF-8"}},
      {{"LANG", "de_DE.UTF-8"}, {"LC_CTYPE", "xx_XX"}},
      {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "xx_XX"}},
      {{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "../de_DE.UTF-8"}},
      {{"LANG", "de_DE.UTF-8"}, {"LC_PAPER", "de_DE.utf8"}},
      {{"LANG", "de_DE.utf8"}},
      {{"LANG", "zh_TW.BIG5"}, {"LC_IDENTIFICATION", "de_DE.UTF-8"}},
      {{"LC_CTYPE", "zh_TW.BIG5"}},
      {{"LC_CTYPE", "zh_TW.BIG5"}, {"LC_COLLATE", "xx_XX"}},
      {{"LANG", "de_DE.UTF-8"}, {"LC_NUMERIC", "C"}, {"LC_TIME", "POSIX"}},
      {{"LANGUAGE", "de"}, {"LC_ALL", "en_US.ISO-8859-1"}},
  };
  for (const auto& variables : cases) {
    locale_variables scope;
    std::string what;
    for (const variable& v : variables) {
      scope.set(v.name, v.value);
      what += std::string(v.name) + "=" + v.value + " ";
    }
    expect_same_as_every_category("C", what);
    expect_same_as_every_category("en_US.ISO-8859-1", what + "(from Latin-1)");
  }
}

TEST(NlsprintLocale, AgreesWithSettingEveryCategoryOnRandomEnvironments) {
  std::mt19937 random(17);
  for (int round = 0; round < 3000; ++round) {
    locale_variables scope;
    std::string what;
    for (const char* name : VARIABLES) {
      if (random() % 3 != 0) continue;
      const char* value = NAMES[random() % (sizeof NAMES / sizeof *NAMES)];
      scope.set(name, value);
      what += std::string(name) + "=" + value + " ";
    }
    expect_same_as_every_category(round % 4 == 0 ? "en_US.ISO-8859-1" : "C",
                                  what);
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
