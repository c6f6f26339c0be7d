// What only the Win32 side of the platform layer does: registry value types,
// the console without a console, the account of the access token and the
// bounded wait for a named lock.
#include "common/platform/platform.h"

#include <windows.h>

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "testing/settings.h"

namespace {

TEST(Registry, OnlyTextValuesAreRead) {
  scoped_settings settings;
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

// Another thread holds the lock (a mutex belongs to a thread, so one
// thread would take its own lock again) until told to let go.
struct lock_holder {
  const char* name;
  HANDLE held;     // set once it holds the lock
  HANDLE release;  // set by the test
};

DWORD WINAPI hold_lock(void* param) {
  lock_holder* holder = static_cast<lock_holder*>(param);
  const plat_handle lock =
      plat_acquire_named_lock(holder->name, nullptr, 60000, nullptr);
  if (lock == PLAT_NO_HANDLE) return 1;
  SetEvent(holder->held);
  WaitForSingleObject(holder->release, INFINITE);
  plat_release_named_lock(lock);
  return 0;
}

// A wait that runs out is told apart from a lock that cannot be had; once
// the holder lets go, the lock is taken.
TEST(NamedLock, AWaitThatRunsOutIsNoFailure) {
  const char name[] = "QAFplatform_test.lock";
  lock_holder holder = {name, CreateEventA(NULL, TRUE, FALSE, NULL),
                        CreateEventA(NULL, TRUE, FALSE, NULL)};
  ASSERT_NE(holder.held, (HANDLE)NULL);
  ASSERT_NE(holder.release, (HANDLE)NULL);
  HANDLE thread = CreateThread(NULL, 0, hold_lock, &holder, 0, NULL);
  ASSERT_NE(thread, (HANDLE)NULL);
  ASSERT_EQ(WaitForSingleObject(holder.held, 60000), WAIT_OBJECT_0);

  int timed_out = -1;
  EXPECT_EQ(plat_acquire_named_lock(name, nullptr, 50, &timed_out),
            PLAT_NO_HANDLE);
  EXPECT_EQ(timed_out, 1);

  SetEvent(holder.release);
  timed_out = -1;
  const plat_handle lock =
      plat_acquire_named_lock(name, nullptr, 60000, &timed_out);
  EXPECT_NE(lock, PLAT_NO_HANDLE);
  EXPECT_EQ(timed_out, 0);
  plat_release_named_lock(lock);

  // No name: a failure with a reason, not a time-out.
  timed_out = -1;
  EXPECT_EQ(plat_acquire_named_lock(nullptr, nullptr, 50, &timed_out),
            PLAT_NO_HANDLE);
  EXPECT_EQ(timed_out, 0);
  char reason[PLAT_ERROR_TEXT_BYTES];
  plat_last_error_text(PLAT_ERROR_SYSTEM, reason, sizeof reason);
  EXPECT_NE(strstr(reason, "(error 87)"), nullptr) << reason;

  WaitForSingleObject(thread, 60000);
  DWORD exit_code = 1;
  GetExitCodeThread(thread, &exit_code);
  EXPECT_EQ(exit_code, 0u);
  CloseHandle(thread);
  CloseHandle(holder.held);
  CloseHandle(holder.release);
}

}  // namespace
