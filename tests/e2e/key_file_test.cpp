// The key file CLISocketKey.dat: missing, unreadable, short or too long.
// Every failure ends the run with status 3 after the handshake and before
// the nonce is read, so the server sees the two handshake bytes only.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/child_setup_posix.h"
#include "tests/e2e/e2e_fixture.h"

namespace {

class KeyFile : public E2eTest {
 protected:
  // Runs a command against a server that reads the handshake, sends a
  // nonce and waits for the client to go.
  session_result run_expecting_no_request(const client_run& run) {
    return run_script(run, [](server_connection& c) {
      EXPECT_TRUE(c.receive_handshake()) << c.error();
      EXPECT_TRUE(c.send_random_nonce()) << c.error();
      EXPECT_TRUE(c.wait_closed(SERVER_DEFAULT_TIMEOUT_MS)) << c.error();
    });
  }

  void expect_key_failure(const session_result& s, const char* key) {
    EXPECT_EQ(s.client.exit_status, 3) << s.client.describe();
    EXPECT_EQ(s.client.err, shown(std::string(key) + "\n"))
        << s.client.describe();
    EXPECT_EQ(s.received, std::string("\x01\x02", 2));
  }
};

TEST_F(KeyFile, MissingOrShort) {
  struct key_case {
    const char* what;
    bool present;
    std::string bytes;
    const char* message;
  };
  const key_case CASES[] = {
      {"missing", false, "", "QAFNLS114"},
      {"empty", true, "", "QAFNLS115"},
      {"7 bytes", true, "1234567", "QAFNLS115"},
  };
  for (const key_case& c : CASES) {
    SCOPED_TRACE(c.what);
    remove_tree(env.key_file());
    if (c.present) {
      ASSERT_TRUE(write_file(env.key_file(), c.bytes));
    }
    client_run run;
    run.args = {"cmd"};
    expect_key_failure(run_expecting_no_request(run), c.message);
  }
}

// A directory in place of the key file. On Windows opening it is refused
// as access denied (QAFNLS124); on POSIX it opens and reading fails
// (QAFNLS115). Either way the run ends with status 3.
TEST_F(KeyFile, DirectoryInItsPlace) {
  remove_tree(env.key_file());
  ASSERT_TRUE(make_dirs(env.key_file()));
  client_run run;
  run.args = {"cmd"};
  expect_key_failure(run_expecting_no_request(run),
                     env.under_wine() ? "QAFNLS124" : "QAFNLS115");
}

// Permission bits do not stop root, so as root the client runs under the
// account "nobody" for this case.
TEST_F(KeyFile, NotPermitted) {
  if (env.under_wine()) {
    GTEST_SKIP() << "permission bits do not stop root under Wine, and Wine "
                    "refuses a prefix owned by another account; the "
                    "access-denied path is covered by DirectoryInItsPlace";
  }
  child_changes nobody;
  client_run run;
  if (geteuid() == 0) {
    const passwd* pw = getpwnam("nobody");
    if (!pw) GTEST_SKIP() << "running as root without an account 'nobody'";
    nobody.switch_account = true;
    nobody.uid = pw->pw_uid;
    nobody.gid = pw->pw_gid;
    run.child_setup = apply_child_changes;
    run.child_setup_arg = &nobody;
  }
  ASSERT_EQ(chmod(env.key_file().c_str(), 0), 0);
  run.args = {"cmd"};
  expect_key_failure(run_expecting_no_request(run), "QAFNLS124");
}

// Only the first 8 bytes are the key.
TEST_F(KeyFile, LongerFileGivesItsFirstEightBytes) {
  ASSERT_TRUE(env.write_key(env.key() + "trailing bytes"));
  client_run run;
  run.args = {"cmd"};
  session_result s = run_session(run, finish_with(0));
  EXPECT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
}

}  // namespace
