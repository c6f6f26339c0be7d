// The management server of one test: a thread that listens on 127.0.0.1,
// takes one client and runs the test's script on the connection. The thread
// ends on its own after the script, or when no client came within its time
// limit, or when finish() says the client has ended.
#ifndef TESTS_E2E_TEST_SERVER_H_
#define TESTS_E2E_TEST_SERVER_H_

#include <functional>
#include <string>
#include <thread>

#include "devtools/devserver/server_protocol.h"

typedef std::function<void(server_connection& c)> server_script;

class test_server {
 public:
  // Listens on port (0: any free port) and starts the thread.
  test_server(server_script script, int port = 0, int time_limit_ms = 30000);
  ~test_server();
  test_server(const test_server&) = delete;
  test_server& operator=(const test_server&) = delete;

  bool listening() const { return port_ != 0; }
  int port() const { return port_; }

  // Called once the client has ended: a server still waiting for its client
  // gives up, and the script runs to its end (every wait of it is bounded).
  // The results below are valid afterwards.
  void finish();

  bool connected() const { return connected_; }
  const std::string& received() const { return received_; }
  const std::string& error() const { return error_; }

 private:
  void serve(server_script script, int time_limit_ms);

  server_listener listener_;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  bool connected_ = false;
  std::string received_;
  std::string error_;
};

#endif  // TESTS_E2E_TEST_SERVER_H_
