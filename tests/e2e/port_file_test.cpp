// The server port from tarvoconfig.prop in the documents folder: a plain
// substring scan for "port=", the last match winning, trailing blanks and
// control characters cut, the number read as atoi reads it; 2044 when
// nothing usable is configured.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace {

constexpr int DEFAULT_PORT = 2044;

class PortFile : public E2eTest {
 protected:
  // A server that serves one plain command.
  static void serve(server_connection& c, const std::string& key) {
    opening_request_record request;
    (void)(c.open_session((const unsigned char*)key.data(), &request) &&
           c.finish(0));
  }
};

TEST_F(PortFile, PortFound) {
  const std::string long_line = std::string(300, 'a') + "port={port}\n";
  const char* TEXTS[] = {
      "port={port}\n",
      "port={port}  \t\r\n",
      "port= {port}\n",  // leading blanks are skipped by the conversion
      "port={port}",
      "serverport={port}\n",    // substring match, no key boundaries
      "#port={port}\n",         // and no comments
      "port=1\nport={port}\n",  // the last match wins
      "a=1\r\nport={port}\r\nb=2\r\n",
      "port={port}abc\n",  // digits up to the first other character
      long_line.c_str(),   // found in the second part of a long line
  };
  const std::string key = env.key();
  for (const char* text : TEXTS) {
    SCOPED_TRACE(printable(text));
    client_run run;
    run.args = {"cmd"};
    session_result s = run_script(
        run, [&key](server_connection& c) { serve(c, key); }, 0, text);
    EXPECT_TRUE(s.connected) << s.client.describe();
    EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
  }
}

// Nothing usable configured: the client connects to 2044, where the test
// listens itself.
TEST_F(PortFile, DefaultPort) {
  struct default_case {
    const char* what;
    const char* text;  // null: no port file
  };
  const default_case CASES[] = {
      {"no port file", nullptr},        {"empty file", ""},
      {"blank before =", "port = 7\n"}, {"empty value", "port=\n"},
      {"blanks only", "port=   \n"},    {"other letter case", "Port=7\n"},
      {"no port line", "host=x\n"},
  };
  server_listener probe;
  if (!listener_open(&probe, DEFAULT_PORT)) {
    GTEST_SKIP() << "port " << DEFAULT_PORT << " is taken on this machine";
  }
  listener_close(&probe);
  const std::string key = env.key();
  for (const default_case& d : CASES) {
    SCOPED_TRACE(d.what);
    if (d.text) {
      ASSERT_TRUE(env.write_port_text(d.text));
    } else {
      remove_tree(env.port_file());
    }
    client_run run;
    run.args = {"cmd"};
    session_result s = run_script(
        run, [&key](server_connection& c) { serve(c, key); }, DEFAULT_PORT);
    EXPECT_TRUE(s.connected) << s.client.describe();
    EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
  }
}

// A value without digits is port 0, where nothing can be reached.
TEST_F(PortFile, ValueWithoutDigitsIsPortZero) {
  ASSERT_TRUE(env.write_port_text("port=abc\n"));
  client_run run;
  run.args = {"cmd"};
  process_result r = env.run(run);
  EXPECT_EQ(r.exit_status, 125) << r.describe();
  EXPECT_EQ(r.err, shown("QAFNLS112\n")) << r.describe();
}

}  // namespace
