// The names the client answers to. Under one of its own names (exactly
// tarvo, tarvo.exe, pindel, pindel.exe) it skips that name and knows its help
// options; under any other name, other letter case included, that base name
// is the command word sent to the server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace {

struct name_case {
  const char* name;
  bool own;
};

const name_case OWN_NAMES[] = {
    {"tarvo", true},       {"tarvo.exe", true},   {"pindel", true},
    {"pindel.exe", true},  {"TARVO", false},      {"TARVO.EXE", false},
    {"Pindel.exe", false}, {"tarvo.EXE", false},  {"mgmt", false},
    {"mgmt.exe", false},   {"tarvo2.exe", false},
};

class ProgramName : public E2eTest {
 protected:
  // The client copied under `name` into a folder of its own.
  std::string client_named(const std::string& name) {
    std::string path = env.scratch("name") + "/" + name;
    EXPECT_TRUE(copy_file(env.client(), path)) << path;
    return path;
  }
};

TEST_F(ProgramName, OwnNamesKnowHelpOtherNamesAreTheCommand) {
  for (const name_case& c : OWN_NAMES) {
    SCOPED_TRACE(c.name);
    client_run run;
    run.program = client_named(c.name);
    run.args = {"-h"};
    if (c.own) {
      process_result r = run_offline(run);
      EXPECT_EQ(r.exit_status, 0) << r.describe();
      EXPECT_EQ(r.err, shown("QAFNLS117\nQAFNLS126\n")) << r.describe();
    } else {
      session_result s = run_session(run, finish_with(0));
      ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
      EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
      EXPECT_EQ(s.request.words, std::vector<std::string>({c.name, "-h"}));
    }
  }
}

TEST_F(ProgramName, OwnNameAloneIsAUsageError) {
  for (const name_case& c : OWN_NAMES) {
    if (!c.own) continue;
    SCOPED_TRACE(c.name);
    client_run run;
    run.program = client_named(c.name);
    run.args = {};
    process_result r = run_offline(run);
    EXPECT_EQ(r.exit_status, 1) << r.describe();
    EXPECT_EQ(r.err, shown("QAFNLS117\n")) << r.describe();
  }
}

// Under another name "-user" is a word of the command, not an option: the
// run ends with QAFNLS130 after the handshake.
TEST_F(ProgramName, OptionAfterAnotherNameEndsTheRun) {
  client_run run;
  run.program = client_named("MGMT.EXE");
  run.args = {"-user", "x", "cmd"};
  session_result s = run_script(run, [](server_connection& c) {
    EXPECT_TRUE(c.receive_handshake());
    EXPECT_TRUE(c.send_random_nonce());
    EXPECT_TRUE(c.wait_closed(SERVER_DEFAULT_TIMEOUT_MS)) << c.error();
  });
  EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
  EXPECT_EQ(s.client.err, shown("QAFNLS130\n")) << s.client.describe();
  EXPECT_EQ(s.received, std::string("\x01\x02", 2));
}

}  // namespace
