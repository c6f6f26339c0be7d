/*
 * Checks every verdict of validateoptions together with the one debug line it leaves, read back
 * through captured_debug_log. It also checks that a call without a debug stream leaves debug_mode
 * at 0.
 */
#include "cli/com/validate_options.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/com/debug_log.h"
#include "testing/debug_log_capture.h"
#include "testing/words.h"

namespace {

TEST(ValidateOptions, VerdictsAndTheirDebugLines) {
  // Expected when the scan runs past the examined words, as with no words at all or with two full
  // pairs before the command.
  const char* TRUE_LINE = "Returning TRUE - options successfully validated";
  // Expected when a word without a leading '-' turns up at an even position, as a bare command or
  // the command after one pair.
  const char* CMD_LINE =
      "Returning TRUE as either no option found or correctly formed valid "
      "cmdline";
  struct {
    std::vector<std::string> words;
    bool accepted;
    const char* line;
  } cases[] = {
      {{}, true, TRUE_LINE},
      {{"cmd", "arg"}, true, CMD_LINE},
      {{"-user", "ann", "cmd"}, true, CMD_LINE},
      {{"-user", "ann", "-pw", "pw", "cmd"}, true, TRUE_LINE},
      {{"-pw", "pw", "cmd"}, true, CMD_LINE},
      {{"-user", "ann", "-user", "bob", "cmd"}, true, TRUE_LINE},
      {{"-user", "ann", "-pw", "pw", "-user", "bob", "cmd"}, true, TRUE_LINE},
      {{"-user", "", "cmd"}, true, CMD_LINE},
      {{"-pw", "pw", "-user", "ann", "cmd"},
       false,
       "Returning false as -user , -pw sequence is wrong"},
      {{"-user", "ann"},
       false,
       "Returning false did not find value and/or bundle/cmd"},
      {{"-user", "ann", "-pw", "pw"},
       false,
       "Returning false did not find value and/or bundle/cmd"},
      {{"-user"},
       false,
       "Returning false reached end of arg trying to find value"},
      {{"-user", "-pw", "cmd"},
       false,
       "Returning false as did not find any valid value"},
      {{"-x", "cmd"},
       false,
       "Returning false as did not find any valid supported option"},
      {{"-user", "ann", "-prompt", "cmd"},
       false,
       "Returning false as did not find any valid supported option"},
      {{"-USER", "ann", "cmd"},
       false,
       "Returning false as did not find any valid supported option"},
  };
  for (auto& c : cases) {
    test_words words(c.words);
    // A fresh capture for each case, so the text holds only that case's line.
    captured_debug_log log;
    ASSERT_TRUE(log.ok());
    bool got = validateoptions(words.data(), words.count());
    std::string text = log.text();
    EXPECT_EQ(got, c.accepted) << testing::PrintToString(c.words);
    // Only the end of the text is compared: a space, the verdict, then the method and logger
    // names. Whatever the log writes before that is ignored.
    std::string expect = std::string(" ") + c.line +
                         " ::method=validateoptions ::loggername=tarvo\n";
    // Keeps the substr below from starting before the beginning of a shorter text.
    ASSERT_GE(text.size(), expect.size()) << testing::PrintToString(c.words);
    EXPECT_EQ(text.substr(text.size() - expect.size()), expect)
        << testing::PrintToString(c.words);
    // A single newline shows that exactly one debug line was written for the verdict.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  }
}

TEST(ValidateOptions, WritesNothingOutsideDebugMode) {
  // With no stream set, the call must still accept a lone command word while debug_mode stays 0.
  debug_log_use_stream(nullptr);
  char word[] = "cmd";
  char* words[] = {word};
  EXPECT_TRUE(validateoptions(words, 1));
  EXPECT_EQ(debug_mode, 0);
}

}  // namespace
