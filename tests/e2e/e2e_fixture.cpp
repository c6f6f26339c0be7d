/*
 * Implements the end-to-end fixture, where each test resets the shared client environment and then
 * runs the real client against an in-process test server or against a port nobody listens on.
 * run_session is built on run_script: its script runs the opening request with the suite's key,
 * records the request and nonce, runs the test's body, and then waits for the client to close.
 * run_script writes the port file before env.run starts the client, so the client reaches this
 * server. The remaining helpers adapt expected text to Wine's CR LF line ends, build the
 * operating-system account name and split log text into lines.
 */
#include "tests/e2e/e2e_fixture.h"

#include <ctype.h>
#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include "testing/unused_port_posix.h"

void E2eTest::SetUp() {
  std::string why;
  // A failed reset stops this test with the reason, so no test runs on a leftover environment.
  ASSERT_TRUE(env.reset(&why)) << why;
}

session_result E2eTest::run_script(const client_run& run, server_script script,
                                   int port, const char* port_file) {
  session_result result;
  test_server server(std::move(script), port);
  // If the server cannot listen, nothing is started and result keeps its defaults (connected
  // false, empty received) apart from the error.
  if (!server.listening()) {
    result.error = "the test server cannot listen";
    ADD_FAILURE() << result.error;
    return result;
  }
  if (port_file) {
    std::string text = port_file;
    const std::string mark = "{port}";
    // Replaces every occurrence. For example, "port={port}" with server port 4000 becomes
    // "port=4000".
    for (size_t at; (at = text.find(mark)) != std::string::npos;) {
      text.replace(at, mark.size(), std::to_string(server.port()));
    }
    EXPECT_TRUE(env.write_port_text(text));
  } else if (port == 0) {
    EXPECT_TRUE(env.write_port(server.port()));
  }
  result.client = env.run(run);
  // Called only after the client has exited, so connected, received and error describe the whole
  // session.
  server.finish();
  result.connected = server.connected();
  result.received = server.received();
  result.error = server.error();
  return result;
}

session_result E2eTest::run_session(const client_run& run, session_body body) {
  opening_request_record request;
  std::string nonce;
  bool opened = false;
  const std::string key = env.key();
  session_result result = run_script(run, [&](server_connection& c) {
    // The nonce is recorded even when the opening fails, and the body then never runs.
    opened = c.open_session((const unsigned char*)key.data(), &request);
    nonce.assign((const char*)c.nonce(), SERVER_NONCE_BYTES);
    if (!opened) return;
    body(c);
    // Whatever the client still sends before it closes is recorded.
    if (c.error().empty()) (void)c.wait_closed(SERVER_DEFAULT_TIMEOUT_MS);
  });
  result.opened = opened;
  result.request = request;
  result.nonce = nonce;
  return result;
}

process_result E2eTest::run_offline(const client_run& run) {
  // Gives the client a port with no listener, so any run that tries to connect fails there instead
  // of reaching some server.
  unused_port nobody;
  EXPECT_NE(nobody.port(), 0);
  EXPECT_TRUE(env.write_port(nobody.port()));
  return env.run(run);
}

session_body E2eTest::finish_with(unsigned char status) {
  return [status](server_connection& c) { EXPECT_TRUE(c.finish(status)); };
}

// Under Wine, "a\nb\n" becomes "a\r\nb\r\n". Natively the text is returned unchanged.
std::string E2eTest::shown(const std::string& text) const {
  if (!env.under_wine()) return text;
  std::string out;
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

std::string E2eTest::prompts_shown(const std::string& prompts) const {
  const std::string password = "Password:";
  // Only natively, and only when the prompts end with "Password:", is "\r\n" appended. Shorter
  // text is returned as is.
  if (env.under_wine() || prompts.size() < password.size() ||
      prompts.compare(prompts.size() - password.size(), password.size(),
                      password) != 0) {
    return prompts;
  }
  return prompts + "\r\n";
}

std::string E2eTest::os_account() const {
  // Natively: the host name up to its first dot, a backslash, the account.
  // Wine reports the computer name, which is the host name in capitals.
  char host[256] = "";
  // The size minus one leaves the last byte zero, so host stays terminated even if the name is
  // cut.
  gethostname(host, sizeof host - 1);
  // "buildhost.example.org" gives "buildhost". A name without a dot is kept whole.
  std::string domain(host, strcspn(host, "."));
  if (env.under_wine()) {
    for (char& ch : domain) ch = (char)toupper((unsigned char)ch);
  }
  passwd* pw = getpwuid(geteuid());
  // Without a password-database entry the account part is empty, leaving only the domain and
  // backslash.
  return domain + "\\" + (pw ? pw->pw_name : "");
}

std::vector<std::string> log_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Only one trailing CR is removed. A final line feed adds no empty last line because the loop
    // stops at the end, but empty lines in the middle are kept.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}
