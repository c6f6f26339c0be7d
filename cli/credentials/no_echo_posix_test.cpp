// The keystroke reader on a real terminal: each run forks a child on a
// pseudo-terminal, types into the terminal's master side and reads back what
// the child drew and what it stored.
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "cli/credentials/user_identity.h"
#include "testing/files.h"
#include "testing/terminal_posix.h"

namespace {

struct NoEchoCase {
  const char* label;
  std::string keys;
  int limit;
  std::string stored;  // the bytes before the terminator
};

TEST(ReadNoEcho, StoresKeystrokesWithoutEcho) {
  const NoEchoCase cases[] = {
      {"Enter arrives as CR and is stored", "secret\r", 4096, "secret\r"},
      {"backspace is stored, no editing", "ab\bc\r", 4096, "ab\bc\r"},
      {"line feed ends the read too", "xy\nz", 4096, "xy\n"},
      {"ten keystrokes and Enter", "0123456789\r", 4096, "0123456789\r"},
      {"limit reached without Enter", "hello", 3, "hel"},
      {"bytes above 0x7F as they come", "\xe0K\r", 4096, "\xe0K\r"},
  };
  for (const NoEchoCase& c : cases) {
    SCOPED_TRACE(c.label);
    const int limit = c.limit;
    terminal_run run = run_on_terminal(
        [limit]() {
          // limit + 1 bytes are needed; the guard bytes after must stay.
          std::string buf((size_t)limit + 8, 'G');
          readNoEcho(&buf[0], limit);
          return buf.substr(0, (size_t)limit + 8);
        },
        c.keys);
    ASSERT_TRUE(run.finished) << "drawn: " << run.drawn;
    // Nothing typed is shown; the cursor moves to the next line.
    EXPECT_EQ(run.drawn, "\r\n");
    ASSERT_EQ(run.result.size(), (size_t)c.limit + 8);
    EXPECT_EQ(run.result.substr(0, c.stored.size()), c.stored);
    EXPECT_EQ(run.result[c.stored.size()], '\0');
    EXPECT_EQ(run.result.substr((size_t)c.limit + 1), std::string(7, 'G'));
  }
}

TEST(PromptPassword, ReadsTheTerminalNotStandardInput) {
  temp_folder dir;
  ASSERT_TRUE(dir.ok());
  const std::string input = dir.file("stdin.txt");
  ASSERT_TRUE(write_file(input, "ann\nfrom-the-file\n"));
  terminal_run run = run_on_terminal(
      [&input]() {
        if (!freopen(input.c_str(), "r", stdin)) return std::string("no file");
        char user[500];
        char password[500];
        promptUser(user, sizeof user, 1);
        promptPassword(password, sizeof password, 1);
        return std::string(user) + "|" + password;
      },
      "pw1\r");
  ASSERT_TRUE(run.finished) << "drawn: " << run.drawn;
  EXPECT_EQ(run.result, "ann|pw1");
  EXPECT_EQ(run.drawn, "User: Password:\r\n");
}

TEST(PromptPassword, EndsAfter499Keystrokes) {
  terminal_run run = run_on_terminal(
      []() {
        std::string buf(501, 'G');
        promptPassword(&buf[0], 500, 1);
        return buf;
      },
      std::string(520, 'p'));
  ASSERT_TRUE(run.finished) << "drawn: " << run.drawn;
  EXPECT_EQ(run.drawn, "Password:\r\n");
  ASSERT_EQ(run.result.size(), 501u);
  EXPECT_EQ(run.result.substr(0, 499), std::string(499, 'p'));
  EXPECT_EQ(run.result[499], '\0');
  EXPECT_EQ(run.result[500], 'G');
}

TEST(ReadNoEcho, WithoutATerminalEndsAsAtEndOfInput) {
  detached_run run = run_without_terminal([]() {
    char buf[11];
    memset(buf, 'G', sizeof buf);
    readNoEcho(buf, 10);
    // Stored: nothing; the terminator first, the rest untouched.
    bool ok = buf[0] == '\0' && buf[1] == 'G';
    return ok ? 0 : 1;
  });
  if (!run.finished) FAIL() << "the read did not end without a terminal";
  EXPECT_EQ(run.exit_status, 0);
  // The line end still goes out, on standard output.
  EXPECT_EQ(run.out, "\r\n");
}

}  // namespace
