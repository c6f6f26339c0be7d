/*
 * Tests the user prompts and the account lookup. Each prompt case feeds a scripted standard input
 * through scoped_stdin and captures standard output with gtest. It then checks the returned
 * pointer, the prompt text, the stored name, the zero fill past the line and a guard byte behind
 * the buffer. The account tests check the lengths GetCurrentUserAndDomain hands back, and the
 * "domain\name" text of getuser_legacy against an expected text built separately.
 */
#include "cli/credentials/user_identity.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "testing/environment.h"
#include "testing/process.h"

namespace {

// One scripted input: size is the buffer size given to promptUser, and user is the text expected
// in the buffer afterwards.
struct UserLineCase {
  const char* label;
  const char* input;
  int size;
  const char* user;
};

TEST(PromptUser, ReadsOneLineFromStandardInput) {
  const UserLineCase cases[] = {
      {"name and Enter", "bob\n", 500, "bob"},
      {"empty line", "\n", 500, ""},
      {"end of input", "", 500, ""},
      {"CR LF", "bob\r\n", 500, "bob"},
      {"CR inside the line", "bo\rb\n", 500, "bo"},
      {"no final newline", "bob", 500, "bob"},
      {"first line only", "ann\nbob\n", 500, "ann"},
      {"size - 1 characters", "bobby\n", 4, "bob"},
      {"one byte buffer", "bob\n", 1, ""},
  };
  for (const UserLineCase& c : cases) {
    SCOPED_TRACE(c.label);
    scoped_stdin in(c.input);
    ASSERT_TRUE(in.ok());
    // A guard byte behind the buffer must stay as it is.
    std::string buf((size_t)c.size + 1, 'Z');
    testing::internal::CaptureStdout();
    char* result = promptUser(&buf[0], c.size, 1);
    std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, &buf[0]);
    EXPECT_EQ(shown, "User: ");
    EXPECT_STREQ(buf.c_str(), c.user);
    // Past the line that was read the buffer is zero-filled, and no line
    // end is left anywhere.
    const std::string line = c.input;
    // Bytes fgets may have filled: up to and including the first LF, and at most size - 1. Below
    // this, bytes are only checked for line ends, since a CR cut leaves later characters in place.
    // For "bobby\n" with size 4 this is min(6, 3) = 3, so byte 3 must be zero; for "bo\rb\n" it is
    // 5.
    size_t consumed =
        std::min(line.find('\n') == std::string::npos ? line.size()
                                                      : line.find('\n') + 1,
                 (size_t)c.size - 1);
    for (size_t i = 0; i < (size_t)c.size; ++i) {
      if (i >= consumed) {
        ASSERT_EQ(buf[i], '\0') << "byte " << i;
      }
      ASSERT_NE(buf[i], '\r') << "byte " << i;
      ASSERT_NE(buf[i], '\n') << "byte " << i;
    }
    // The string holds size + 1 bytes, so index size is the guard byte that promptUser must never
    // reach.
    EXPECT_EQ(buf[(size_t)c.size], 'Z');
  }
}

TEST(Prompts, NotShownWithoutCommandWords) {
  // Both zero and a negative count must count as no command word.
  for (int words : {0, -1}) {
    SCOPED_TRACE("word count " + std::to_string(words));
    // The buffer still reading "keep" afterwards shows that neither prompt zero-filled it.
    char buf[8] = "keep";
    testing::internal::CaptureStdout();
    EXPECT_EQ(promptUser(buf, sizeof buf, words), nullptr);
    EXPECT_EQ(promptPassword(buf, sizeof buf, words), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_STREQ(buf, "keep");
  }
}

TEST(Account, NameAndDomainWithTheirLengths) {
  char name[500];
  char domain[1000];
  unsigned long name_size = sizeof name;
  unsigned long domain_size = sizeof domain;
  ASSERT_TRUE(GetCurrentUserAndDomain(name, &name_size, domain, &domain_size));
  EXPECT_GT(strlen(name), 0u);
  EXPECT_EQ(name_size, strlen(name));
  EXPECT_EQ(domain_size, strlen(domain));

  // A buffer too small for the name is a failed lookup, not an overrun (the
  // sanitizer build watches the heap block).
  char* tiny = (char*)malloc(1);
  ASSERT_NE(tiny, nullptr);
  unsigned long tiny_size = 1;
  domain_size = sizeof domain;
  // One byte cannot hold any non-empty name, so the lookup must report failure.
  EXPECT_FALSE(GetCurrentUserAndDomain(tiny, &tiny_size, domain, &domain_size));
  free(tiny);
}

TEST(Account, LegacyUserNameIsDomainBackslashName) {
  char* user = getuser_legacy();
  ASSERT_NE(user, nullptr);
  std::string joined = user;
  free(user);
  std::string expected;
  // On Windows the expected text is built from GetCurrentUserAndDomain itself, so only the joining
  // is under test there.
  if (TEST_ON_WINDOWS) {
    char name[500];
    char domain[1000];
    unsigned long name_size = sizeof name;
    unsigned long domain_size = sizeof domain;
    ASSERT_TRUE(
        GetCurrentUserAndDomain(name, &name_size, domain, &domain_size));
    expected = std::string(domain) + "\\" + name;
  } else {
    // The effective user and the host name up to its first dot, from the
    // system itself.
    const std::string account = account_name();
    ASSERT_NE(account, "");
    const std::string host = short_host_name();
    ASSERT_NE(host, "");
    expected = host + "\\" + account;
  }
  EXPECT_EQ(joined, expected);
}

}  // namespace
