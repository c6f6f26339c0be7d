// The operating-system account as the user name when no credentials are
// given and none are stored: "<domain>\<account>", natively the host name up
// to its first dot and the effective user's name from the password database.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

#include "testing/child_setup_posix.h"
#include "tests/e2e/e2e_fixture.h"

namespace {

class Identity : public E2eTest {};

TEST_F(Identity, OperatingSystemAccount) {
  // No stored credentials file: the fallback applies.
  ASSERT_FALSE(path_exists(env.credentials_file()));
  session_result s = run_session(client_run(), finish_with(0));
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(s.request.user, os_account());
  EXPECT_EQ(s.request.password, "");
  EXPECT_EQ(s.request.mode_flags, "NOTSENSITIVE");
}

// The host name is cut at its first dot, and the account is the effective
// user's, whatever USER and LOGNAME say. The client runs with a host name of
// its own (a UTS namespace) as the account "nobody".
TEST_F(Identity, DomainIsTheHostNameUpToItsFirstDot) {
  if (env.under_wine()) {
    GTEST_SKIP() << "Wine takes the computer name from its own server, "
                    "which a namespace of the client does not change";
  }
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || !nobody) {
    GTEST_SKIP() << "needs root and an account 'nobody'";
  }
  child_changes changes;
  changes.hostname = "buildhost.example.org";
  changes.switch_account = true;
  changes.uid = nobody->pw_uid;
  changes.gid = nobody->pw_gid;
  client_run run;
  run.env = {"USER=someone", "LOGNAME=someone"};
  run.child_setup = apply_child_changes;
  run.child_setup_arg = &changes;
  session_result s = run_session(run, finish_with(0));
  if (!s.client.started) {
    GTEST_SKIP() << "no UTS namespace for the client: " << s.client.failure;
  }
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(s.request.user, "buildhost\\nobody");
}

}  // namespace
