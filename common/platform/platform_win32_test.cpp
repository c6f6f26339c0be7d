// What only the Win32 side of the platform layer does: registry value types,
// the console without a console, and the account of the access token.
#include "common/platform/platform.h"

#include <windows.h>

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "common/platform/platform_testing.h"

namespace {

TEST(Registry, OnlyTextValuesAreRead) {
  test_settings settings;
  ASSERT_TRUE(settings.ready()) << settings.reason();
  const DWORD number = 0x41424344;  // "DCBA" in memory, not terminated
  const char expand[] = "%SystemRoot%\\x";
  const char inner_zero[] = "ab\0cd";  // the terminator comes with it
  ASSERT_EQ(settings.set_bytes("PlatformTestNumber", REG_DWORD, &number,
                               sizeof number),
            1);
  ASSERT_EQ(settings.set_bytes("PlatformTestExpand", REG_EXPAND_SZ, expand,
                               sizeof expand),
            1);
  ASSERT_EQ(settings.set_bytes("PlatformTestInnerZero", REG_SZ, inner_zero,
                               sizeof inner_zero),
            1);
  ASSERT_EQ(settings.set_bytes("PlatformTestBinary", REG_BINARY, "abc", 4), 1);
  struct {
    const char* name;
    int read;
    const char* value;
  } cases[] = {
      {"PlatformTestNumber", 0, ""},
      // Expanding would make another path than the one stored; a path is
      // stored as plain text.
      {"PlatformTestExpand", 0, ""},
      {"PlatformTestBinary", 0, ""},
      {"PlatformTestInnerZero", 1, "ab"},
  };
  for (const auto& c : cases) {
    char buf[256];
    EXPECT_EQ(plat_read_registry_string(c.name, buf, sizeof buf), c.read)
        << c.name;
    if (c.read) {
      EXPECT_STREQ(buf, c.value) << c.name;
    }
  }
}

TEST(Console, WithoutAConsoleTheKeyReadEnds) {
  HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                          OPEN_EXISTING, 0, NULL);
  if (in != INVALID_HANDLE_VALUE) {
    CloseHandle(in);
    GTEST_SKIP() << "this process has a console; a key read would wait";
  }
  EXPECT_EQ(plat_read_key_noecho(), -1);
}

TEST(Account, IsTheUserThatRunsTheProcess) {
  char name[500];
  char domain[1000];
  size_t name_len = sizeof name;
  size_t domain_len = sizeof domain;
  ASSERT_EQ(plat_account_name_and_domain(name, &name_len, domain, &domain_len),
            1);
  char user[257];
  DWORD user_size = sizeof user;
  ASSERT_TRUE(GetUserNameA(user, &user_size));
  EXPECT_STREQ(name, user);
}

}  // namespace
