// The development server program tarvo-devserver with the real client: the
// command words it understands, its users file and its port report.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/background_process_posix.h"
#include "tests/e2e/e2e_fixture.h"

namespace {

// Runs the separate development-server program and points the shared client environment at it, so
// env.run talks to that server rather than to the in-process one.
class DevServer : public E2eTest {
 protected:
  // Starts the program on a free port and points the port file at it.
  std::unique_ptr<background_process> start(
      const std::vector<std::string>& options) {
    const char* program = getenv("TARVO_E2E_DEVSERVER");
    // A null return lets each test skip when the variable is unset or empty.
    if (!program || !*program) return nullptr;
    // "--port 0" lets the program choose a free port, which it reports on its first output line.
    std::vector<std::string> argv = {program, "--port", "0", "--key",
                                     env.key_file()};
    argv.insert(argv.end(), options.begin(), options.end());
    std::unique_ptr<background_process> server(
        new background_process(argv, {"PATH=/usr/bin:/bin"}, ""));
    std::string line;
    const std::string prefix = "listening on 127.0.0.1:";
    // Waits with a limit of 10000 for the report line. If no line arrives, the checks below fail
    // and the port file gets whatever atoi reads.
    EXPECT_TRUE(server->read_line(10000, &line)) << "no port report";
    EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    // atoi reads the digits after the prefix. Writing them to the port file is what makes the
    // following client runs connect here.
    EXPECT_TRUE(env.write_port(atoi(line.c_str() + prefix.size())));
    return server;
  }
};

struct devserver_case {
  std::vector<std::string> args;
  std::string stdin_bytes;
  int status;
  std::string out;
  std::string err;
  // When set, this text is used only natively, and out is used under Wine.
  const char* native_out = nullptr;  // where it differs natively
};

TEST_F(DevServer, Commands) {
  std::unique_ptr<background_process> server = start({});
  if (!server) GTEST_SKIP() << "TARVO_E2E_DEVSERVER does not name the program";
  const devserver_case CASES[] = {
      {{"echo", "hello", "world"}, "", 0, "hello world\n", ""},
      {{"warn", "careful"}, "", 0, "", "careful\n"},
      {{"ask", "Name?"}, "bob\n", 0, "Name? answer: bob\n", ""},
      // Without a console the secret read is empty; natively its line end
      // goes to standard output.
      {{"secret", "Pin:"},
       "",
       0,
       "Pin: secret of 0 bytes\n",
       "",
       "Pin: \r\nsecret of 0 bytes\n"},
      {{"env", "E2E_X"}, "", 0, "E2E_X=1\n", ""},
      {{"env", "E2E_UNSET"}, "", 0, "E2E_UNSET is not set\n", ""},
      // CRC-32 of "abc\n" as zlib computes it.
      {{"upload", "-"}, "abc\n", 0, "-: 4 bytes, CRC-32 4788814e\n", ""},
      {{"exit", "7"}, "", 7, "", ""},
      {{"exit", "-1"}, "", 255, "", ""},
      {{"nosuch"}, "", 1, "", "unknown command 'nosuch'; try help\n"},
  };
  for (const devserver_case& c : CASES) {
    SCOPED_TRACE(c.args[0]);
    client_run run;
    run.args = c.args;
    run.stdin_bytes = c.stdin_bytes;
    // E2E_X is set for every case, so "env E2E_X" finds it while E2E_UNSET stays unset.
    run.env = {"E2E_X=1"};
    process_result r = env.run(run);
    EXPECT_EQ(r.exit_status, c.status) << r.describe();
    // Picks the native text only when one is given and the client is not under Wine.
    std::string out = c.native_out && !env.under_wine() ? c.native_out : c.out;
    EXPECT_EQ(r.out, shown(out)) << r.describe();
    EXPECT_EQ(r.err, shown(c.err)) << r.describe();
  }
  client_run help;
  help.args = {"help"};
  process_result r = env.run(help);
  EXPECT_EQ(r.exit_status, 0) << r.describe();
  // Only the start of the help text is checked, so its list of commands may change freely.
  EXPECT_EQ(r.out.compare(0, 9, "commands:"), 0) << r.describe();
}

TEST_F(DevServer, UsersFile) {
  std::string users = env.scratch("users") + "/users";
  // The first case expects "pw:with:colons" to be accepted whole, so only the first colon
  // separates a user from the password.
  ASSERT_TRUE(write_file(users, "alice:pw:with:colons\nbob:x\n"));
  std::unique_ptr<background_process> server = start({"--users", users});
  if (!server) GTEST_SKIP() << "TARVO_E2E_DEVSERVER does not name the program";
  struct user_case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const user_case CASES[] = {
      {{"-user", "alice", "-pw", "pw:with:colons", "exit", "5"}, 5, ""},
      {{"-user", "alice", "-pw", "wrong", "exit", "5"},
       1,
       "access denied for user 'alice'\n"},
      {{"-user", "carol", "-pw", "x", "exit", "5"},
       1,
       "access denied for user 'carol'\n"},
  };
  // A wrong password and an unknown user both exit with 1 and a message naming the user.
  for (const user_case& c : CASES) {
    SCOPED_TRACE(c.args[1] + " / " + c.args[3]);
    client_run run;
    run.args = c.args;
    process_result r = env.run(run);
    EXPECT_EQ(r.exit_status, c.status) << r.describe();
    EXPECT_EQ(r.err, shown(c.err)) << r.describe();
  }
}

}  // namespace
