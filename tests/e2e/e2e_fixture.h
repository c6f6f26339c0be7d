// The fixture of the end-to-end tests: a clean client environment per test
// and runs of the real client against an in-process server.
#ifndef TESTS_E2E_E2E_FIXTURE_H_
#define TESTS_E2E_E2E_FIXTURE_H_

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "devtools/devserver/server_protocol.h"
#include "tests/e2e/client_env.h"
#include "tests/e2e/test_server.h"

// What one run of client and server left behind.
struct session_result {
  process_result client;
  bool connected = false;
  bool opened = false;  // the opening request arrived and was sound
  opening_request_record request;
  std::string nonce;
  std::string received;  // every byte the server received
  std::string error;     // the server side's failure, if any
};

// The part of a session after the opening request. It ends the command
// loop (command 20, or a code outside the table).
typedef std::function<void(server_connection& c)> session_body;

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Client against a server that runs the opening request with the suite's
  // key, then the body, then waits for the client to close.
  session_result run_session(const client_run& run, session_body body);
  // Client against a server that runs the raw script from the first byte.
  // With port 0 the server takes a free port and the port file names it;
  // with port_file set, that text is the port file, with every "{port}"
  // replaced by the server's port. With another port the port file is left
  // as it is.
  session_result run_script(const client_run& run, server_script script,
                            int port = 0, const char* port_file = nullptr);
  // Client with a port file that points at a port nobody listens on, for
  // runs that must end before connecting.
  process_result run_offline(const client_run& run);

  // A body that sends only command 20 with the status.
  static session_body finish_with(unsigned char status);

  // Text as it reaches a pipe from the client's standard output or error:
  // unchanged natively; under Windows the C library's text mode writes
  // every line feed as CR LF.
  std::string shown(const std::string& text) const;
  // Standard output as the prompts leave it when there is no console: the
  // line end after the password read goes to standard output natively and
  // nowhere under Windows (no console, nothing for _putch to write to).
  std::string prompts_shown(const std::string& prompts) const;
  // The user name the client takes from the operating-system account.
  std::string os_account() const;

  client_env& env = client_env::get();
};

// Lines of the debug log without their line ends (CR LF under Windows).
std::vector<std::string> log_lines(const std::string& text);

#endif  // TESTS_E2E_E2E_FIXTURE_H_
