/*
 * Table tests for the option helpers. Each case builds a word array with test_words, then compares
 * the result of has_option, option_value, base_name or is_own_program_name with the expected one.
 */
#include "cli/com/options.h"

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/platform/platform.h"
#include "testing/words.h"

namespace {

// With 7 words the limit of 5 ends the scan before position 6, so "-user" there is not found.
TEST(HasOption, LooksOnlyAtEvenPositionsBelowFive) {
  struct {
    std::vector<std::string> words;
    bool found;
  } cases[] = {
      {{"-user", "a", "cmd"}, true},
      {{"x", "-user", "cmd"}, false},  // odd position
      {{"a", "b", "-user", "c"}, true},
      {{"a", "b", "c", "d", "-user", "v"}, true},       // position 4
      {{"a", "b", "c", "d", "e", "f", "-user"}, false},  // position 6
      {{"-users", "a"}, false},                          // whole words only
      {{}, false},
  };
  for (auto& c : cases) {
    test_words a(c.words);
    // The words are printed on a failure so that the failing case can be told apart.
    EXPECT_EQ(has_option(a.count(), a.data(), "-user"), c.found)
        << testing::PrintToString(c.words);
  }
}

TEST(OptionValue, NextWordUnlessMissingOrAnOption) {
  struct {
    std::vector<std::string> words;
    const char* value;
  } cases[] = {
      {{"-user", "ann", "cmd"}, "ann"},
      {{"cmd", "x", "y", "-user", "bob"}, "bob"},  // any position
      {{"-user"}, nullptr},
      {{"-user", "-pw", "p"}, nullptr},
      {{"-user", "", "cmd"}, ""},
      {{"cmd"}, nullptr},
  };
  for (auto& c : cases) {
    test_words a(c.words);
    const char* v = option_value(a.count(), a.data(), "-user");
    // Null expectations are compared as pointers and the others as strings, so the empty-word case
    // must return a real empty string, not null.
    if (c.value == nullptr)
      EXPECT_EQ(v, nullptr) << testing::PrintToString(c.words);
    else
      EXPECT_STREQ(v, c.value) << testing::PrintToString(c.words);
  }
}

TEST(BaseName, CutsAtTheLastSeparatorAfterTrailingOnes) {
  // The cases are built from this platform's separator, so the same table holds on Windows and
  // POSIX.
  const std::string s(1, plat_path_separator);
  struct {
    std::string path, base;
  } cases[] = {
      {"tarvo", "tarvo"},
      {"dir" + s + "tarvo.exe", "tarvo.exe"},
      {s + "a" + s + "b" + s + "pindel", "pindel"},
      {"a" + s + "tarvo" + s + s, "tarvo"},
      {s + s, ""},
      {"", ""},
  };
  for (auto& c : cases) {
    // base_name cuts trailing separators in place, so each case works on a writable copy.
    std::string buf = c.path;
    EXPECT_EQ(base_name(&buf[0]), c.base) << c.path;
  }
  // The other platform's separator is part of the name.
  std::string other = plat_path_separator == '/' ? "a\\tarvo" : "a/tarvo";
  // This platform's separator does not occur here, so the whole word comes back with the other
  // separator inside it.
  EXPECT_EQ(base_name(&other[0]), other);
}

TEST(OwnProgramName, ExactNamesOnly) {
  for (const char* n : {"tarvo", "tarvo.exe", "pindel", "pindel.exe"})
    EXPECT_TRUE(is_own_program_name(n)) << n;
  // The wrong letter case, a suffix, the empty string and an unrelated word all fail, because
  // strcmp matches whole names only.
  for (const char* n : {"TARVO", "Tarvo.exe", "tarvo.EXE", "tarvo2", "", "x"})
    EXPECT_FALSE(is_own_program_name(n)) << n;
}

}  // namespace
