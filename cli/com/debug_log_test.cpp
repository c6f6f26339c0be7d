/*
 * Checks the debug log through captured_debug_log's text(): the layout of each line, the cut of
 * long formatted messages at the shared buffer, and that tracing with no stream writes nothing and
 * leaves debug mode off.
 */
#include "cli/com/debug_log.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "testing/debug_log_capture.h"

namespace {

TEST(DebugLog, LineFormat) {
  captured_debug_log log;
  ASSERT_TRUE(log.ok());
  debug_tracef("read_file", "FileSize: %u", 10000u);
  debug_trace("main", "100% sure");  // not a format
  std::string text = log.text();
  // ctime's text without its newline: "Fri Dec 11 15:23:25 2026".
  const std::regex line(
      "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} "
      "[0-9]{4} FileSize: 10000 ::method=read_file ::loggername=tarvo\n"
      "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} "
      "[0-9]{4} 100% sure ::method=main ::loggername=tarvo\n");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(DebugLog, LongMessagesAreCutAtTheSharedBuffer) {
  captured_debug_log log;
  ASSERT_TRUE(log.ok());
  std::string name(3000, 'n');
  debug_tracef("read_file", "FileName: %s", name.c_str());
  std::string text = log.text();
  size_t start = text.find("FileName: ");
  size_t end = text.find(" ::method=");
  ASSERT_NE(start, std::string::npos);
  // The 3000 bytes overflow the 1024-byte buffer. vsnprintf keeps 1023 of them, counted from
  // "FileName: " at the message's start, so that is the distance to " ::method=".
  EXPECT_EQ(end - start, DEBUG_MESSAGE_BYTES - 1);
}

TEST(DebugLog, NothingWithoutDebugMode) {
  debug_log_use_stream(nullptr);
  debug_trace("main", "x");  // no stream: must not crash or write
  EXPECT_EQ(debug_mode, 0);
}

}  // namespace
