// The connection to the server: refused, cut by the server at every byte
// offset of a short exchange, and a socket that cannot be made. Each ends
// the run with status 125, never with a hang.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace {

class Connection : public E2eTest {};

TEST_F(Connection, Refused) {
  client_run run;
  run.args = {"cmd"};
  process_result r = run_offline(run);
  EXPECT_EQ(r.exit_status, 125) << r.describe();
  EXPECT_EQ(r.err, shown("QAFNLS112\n")) << r.describe();
}

// The server's side of a short exchange: nonce, a text, a line read, the
// end with status 0: 8 + 8 + 1 + 2 bytes. The server closes the
// connection after each possible number of bytes sent.
TEST_F(Connection, ServerClosesAtEveryOffset) {
  const std::string key = env.key();
  auto exchange = [&key](server_connection& c) {
    opening_request_record request;
    std::string line;
    (void)(c.open_session((const unsigned char*)key.data(), &request) &&
           c.send_text(10, "hi\n") && c.ask_line(12, &line) && c.finish(0));
  };
  size_t total = 0;
  {
    client_run run;
    run.stdin_bytes = "typed\n";
    session_result whole = run_script(run, [&](server_connection& c) {
      exchange(c);
      total = c.sent_count();
    });
    ASSERT_EQ(whole.client.exit_status, 0) << whole.client.describe();
    ASSERT_EQ(total, 19u);
  }
  for (size_t offset = 0; offset < total; ++offset) {
    SCOPED_TRACE("closed after " + std::to_string(offset) + " bytes");
    client_run run;
    run.stdin_bytes = "typed\n";
    run.timeout_ms = 15000;
    session_result s = run_script(run, [&](server_connection& c) {
      c.set_send_limit(offset);
      exchange(c);
    });
    EXPECT_FALSE(s.client.timed_out) << s.client.describe();
    EXPECT_EQ(s.client.exit_status, 125) << s.client.describe();
    // The receive that meets the closed connection fails (QAFNLS119), or a
    // send does when the reset arrives first (QAFNLS118).
    EXPECT_TRUE(s.client.err.find("QAFNLS119") != std::string::npos ||
                s.client.err.find("QAFNLS118") != std::string::npos)
        << s.client.describe();
    // The text of command 10 is printed only when it came whole.
    EXPECT_EQ(s.client.out, shown(offset >= 16 ? "hi\n" : ""))
        << s.client.describe();
  }
}

int limit_open_files(void*) {
  // Standard input, output and error and one more: the loader and the
  // settings lookups open and close files in that slot, then the debug log
  // keeps it, and the socket finds none left.
  rlimit limit = {4, 4};
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TEST_F(Connection, SocketCannotBeCreated) {
  if (env.under_wine()) {
    GTEST_SKIP() << "Wine itself needs more open files than the limit "
                    "that would stop the socket";
  }
  client_run run;
  run.args = {"cmd"};
  run.env = {"TARVO_DEBUG=1"};
  run.child_setup = limit_open_files;
  process_result r = run_offline(run);
  EXPECT_EQ(r.exit_status, 125) << r.describe();
  EXPECT_EQ(r.err, "QAFNLS111\n") << r.describe();
}

}  // namespace
