// The prompts and the line read without echo in a real pseudo-terminal:
// nothing of a secret is echoed, the reader moves to a new line (CR LF)
// after it, every keystroke is stored as it comes (backspace as 08), and
// "Password:" reads the terminal even when standard input is redirected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace {

class Console : public E2eTest {
 protected:
  // The client on a terminal that takes all three streams (under Wine the
  // console exists only when standard input is a terminal). Wine's console
  // does its own echo and line editing and wants the keys unchanged, so
  // there the terminal starts raw.
  void on_terminal(client_run* run) const {
    run->terminal = terminal_mode::all_streams;
    run->raw_terminal = env.under_wine();
  }

  // Natively a step can wait until the client has switched the terminal to
  // no-echo reading; Wine's console keeps the terminal raw all the time, so
  // there the prompt text is the only sign.
  terminal_step type_secret(const std::string& after, const std::string& keys) {
    terminal_step step;
    step.wait_for = after;
    step.wait_for_noecho = !env.under_wine();
    step.keys = keys;
    return step;
  }

  // What the terminal showed after `mark`: natively exactly the bytes; under
  // Wine the console's drawing, whose escape sequences are dropped here.
  std::string shown_after(const std::string& output, const std::string& mark) {
    std::string terminal =
        env.under_wine() ? without_terminal_escapes(output) : output;
    size_t at = terminal.find(mark);
    if (at == std::string::npos) return "<" + mark + " not shown>";
    std::string rest = terminal.substr(at + mark.size());
    return rest;
  }
};

TEST_F(Console, PromptsForUserAndPassword) {
  client_run run;
  run.env = {"CLIPROMPT=TRUE"};
  on_terminal(&run);
  run.steps = {{"User:", false, "bob\r"},
               // a, b, backspace, c: stored as typed, no line editing.
               type_secret("Password:", "Qz\bx\r")};
  session_result s = run_session(run, [](server_connection& c) {
    EXPECT_TRUE(c.send_text(10, "done\n")) << c.error();
    EXPECT_TRUE(c.finish(0)) << c.error();
  });
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
  EXPECT_EQ(s.request.user, "bob");
  EXPECT_EQ(printable(s.request.password), printable("Qz\bx"));
  std::string after = shown_after(s.client.terminal, "Password:");
  // Nothing of the password, then the new line, then the server's text.
  EXPECT_EQ(after.find_first_of("Qzx\b"), std::string::npos)
      << printable(s.client.terminal);
  if (!env.under_wine()) {
    // CR LF from the reader; the terminal's output processing turns the
    // LF into CR LF. Then the command's text.
    EXPECT_EQ(printable(after), printable("\r\r\ndone\r\n"));
    EXPECT_NE(s.client.terminal.find("User: bob\r\n"), std::string::npos)
        << printable(s.client.terminal) << ": the user name is echoed";
  } else {
    EXPECT_NE(after.find("done"), std::string::npos) << printable(after);
  }
}

// With standard input redirected, "User: " takes its line from it while
// "Password:" still reads the terminal.
TEST_F(Console, PasswordFromTheTerminalWhenStdinIsRedirected) {
  if (env.under_wine()) {
    GTEST_SKIP() << "Wine makes a console only when standard input is a "
                    "terminal, so with it redirected there is no console to "
                    "read the password from";
  }
  client_run run;
  run.env = {"CLIPROMPT=TRUE"};
  run.stdin_bytes = "carol\n";
  run.terminal = terminal_mode::controlling;
  run.steps = {type_secret("Password:", "pw\r")};
  session_result s = run_session(run, finish_with(0));
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(s.request.user, "carol");
  EXPECT_EQ(s.request.password, "pw");
  EXPECT_EQ(s.client.out, "User: Password:");
  // Only the reader's CR LF reaches the terminal.
  EXPECT_EQ(printable(s.client.terminal), printable("\r\r\n"));
}

struct secret_case {
  const char* what;
  std::string keys;
  std::string reply;  // what reply 14 carries
};

TEST_F(Console, SecretLineReads) {
  const secret_case CASES[] = {
      {"three letters and Enter", "abc\r", "abc\r"},
      {"ten keystrokes and Enter", "0123456789\r", "0123456789\r"},
      {"Enter alone", "\r", "\r"},
      // A line feed also ends the read (and is stored).
      {"line feed", "ab\n", "ab\n"},
  };
  for (const secret_case& c : CASES) {
    SCOPED_TRACE(c.what);
    std::string line;
    client_run run;
    run.args = {"-user", "u", "-pw", "p", "cmd"};
    on_terminal(&run);
    run.steps = {type_secret("Secret:", c.keys)};
    session_result s = run_session(run, [&line](server_connection& conn) {
      EXPECT_TRUE(conn.send_text(10, "Secret: ")) << conn.error();
      EXPECT_TRUE(conn.ask_line(13, &line)) << conn.error();
      EXPECT_TRUE(conn.send_text(10, "OK\n")) << conn.error();
      EXPECT_TRUE(conn.finish(0)) << conn.error();
    });
    ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
    EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
    EXPECT_EQ(printable(line), printable(c.reply));
    std::string after = shown_after(s.client.terminal, "Secret:");
    EXPECT_EQ(after.find_first_of("abc0123456789"), std::string::npos)
        << printable(s.client.terminal);
    if (!env.under_wine()) {
      EXPECT_EQ(printable(after), printable(" \r\r\nOK\r\n"));
    }
  }
}

// Command 12 reads standard input, which here is the terminal in its
// normal mode: the typing is echoed and Enter arrives as a line feed.
TEST_F(Console, EchoedLineReadAtTheTerminal) {
  std::string line;
  client_run run;
  run.args = {"-user", "u", "-pw", "p", "cmd"};
  on_terminal(&run);
  run.steps = {{"Name?", false, "hello\r"}};
  session_result s = run_session(run, [&line](server_connection& c) {
    EXPECT_TRUE(c.send_text(10, "Name? ")) << c.error();
    EXPECT_TRUE(c.ask_line(12, &line)) << c.error();
    EXPECT_TRUE(c.finish(0)) << c.error();
  });
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(printable(line), printable("hello\n")) << s.client.describe();
  EXPECT_NE(shown_after(s.client.terminal, "Name?").find("hello"),
            std::string::npos)
      << printable(s.client.terminal);
}

}  // namespace
