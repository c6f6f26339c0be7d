// The command line as the client takes it apart: help, -d, usage errors,
// the option pairs, prompt mode and the words that reach the server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace {

typedef std::vector<std::string> words;

// Command lines that end before the client connects.
struct local_case {
  words args;
  int status;
  const char* out;  // standard output, before text-mode translation
  const char* err;
};

const char HELP_ERR[] = "QAFNLS117\nQAFNLS126\n";
const char USAGE[] = "QAFNLS117\n";
// The password prompt reads the console; without one the read ends as at
// end of input (prompts_shown() adds what follows it).
const char PASSWORD_PROMPT[] = "Password:";
const char BOTH_PROMPTS[] = "User: Password:";

const local_case LOCAL_CASES[] = {
    // Help: QAFNLS117, a newline on standard output, QAFNLS126. Without a
    // catalog both keys themselves go to standard error.
    {{"-?"}, 0, "\n", HELP_ERR},
    {{"-h"}, 0, "\n", HELP_ERR},
    {{"--help"}, 0, "\n", HELP_ERR},
    // Removing the stored credentials ends the run whether or not a file
    // existed.
    {{"-d"}, 0, "", ""},
    {{"-prompt", "-d"}, 0, "", ""},
    {{"-d", "x"}, 1, "", USAGE},
    {{}, 1, "", USAGE},
    {{"-prompt"}, 1, "", USAGE},
    // -c alone prompts for nothing and has no command.
    {{"-c"}, 1, "", USAGE},
    // -prompt is only recognised before -c.
    {{"-c", "-prompt", "cmd"}, 1, "", USAGE},
    // Refused by the option check.
    {{"-pw", "p", "-user", "n", "cmd"}, 1, "", USAGE},
    {{"-user", "n"}, 1, "", USAGE},
    {{"-user", "n", "-pw", "p"}, 1, "", USAGE},
    {{"-user"}, 1, "", USAGE},
    {{"-user", "-pw", "cmd"}, 1, "", USAGE},
    {{"-x", "cmd"}, 1, "", USAGE},
    {{"-user", "n", "-prompt", "cmd"}, 1, "", USAGE},
    // Accepted by the option check, but after the first pairs are taken an
    // option stands where the command should be.
    {{"-user", "n", "-user", "o", "cmd"}, 1, PASSWORD_PROMPT, USAGE},
    {{"-user", "n", "-pw", "p", "-user", "o", "cmd"}, 1, "", USAGE},
    // An empty -user value is not taken: the user is prompted for, and the
    // "-user" word left in front is refused like any leading option.
    {{"-user", "", "cmd"}, 1, BOTH_PROMPTS, USAGE},
    // Option words at positions 0, 2 and 4 count as options: here the pair
    // taken from the front is "cmd arg", and "-user" is left in front.
    {{"cmd", "arg", "-user", "x"}, 1, PASSWORD_PROMPT, USAGE},
    // Help is only recognised right after the program name.
    {{"-prompt", "-h"}, 1, "", USAGE},
};

class CommandLine : public E2eTest {};

TEST_F(CommandLine, EndsBeforeConnecting) {
  for (const local_case& c : LOCAL_CASES) {
    std::string line;
    for (const std::string& w : c.args) line += " " + w;
    SCOPED_TRACE("tarvo" + line);
    client_run run;
    run.args = c.args;
    process_result r = run_offline(run);
    EXPECT_EQ(r.exit_status, c.status) << r.describe();
    EXPECT_EQ(r.out, prompts_shown(shown(c.out))) << r.describe();
    EXPECT_EQ(r.err, shown(c.err)) << r.describe();
  }
}

// Command lines that reach the server: what it receives.
struct remote_case {
  words args;
  const char* stdin_bytes;  // for the "User: " prompt
  std::vector<std::string> env;
  words sent;
  const char* user;  // null: the operating-system account
  const char* password;
  const char* mode_flags;
  const char* out;  // the prompts printed on standard output
};

const char PROMPTED[] = "PROMPT,NOTSENSITIVE";
const char PLAIN[] = "NOTSENSITIVE";

// clang-format off
const remote_case REMOTE_CASES[] = {
    // args, stdin, env, words sent, user, password, mode flags, stdout
    {{"cmd", "arg"}, "", {}, {"cmd", "arg"}, nullptr, "", PLAIN, ""},
    // Without a console the password read gives an empty password.
    {{"-user", "alice", "cmd"}, "", {}, {"cmd"}, "alice", "", PROMPTED,
     PASSWORD_PROMPT},
    {{"-user", "alice", "-pw", "pw1", "cmd"}, "", {}, {"cmd"}, "alice", "pw1",
     PROMPTED, ""},
    {{"-pw", "pw1", "cmd"}, "typed\n", {}, {"cmd"}, "typed", "pw1", PROMPTED,
     "User: "},
    {{"-prompt", "cmd"}, "typed\r\n", {}, {"cmd"}, "typed", "", PROMPTED,
     BOTH_PROMPTS},
    // Only the exact value TRUE switches prompt mode on.
    {{"cmd"}, "typed\n", {"CLIPROMPT=TRUE"}, {"cmd"}, "typed", "", PROMPTED,
     BOTH_PROMPTS},
    {{"cmd"}, "typed\n", {"CLIPROMPT=true"}, {"cmd"}, nullptr, "", PLAIN, ""},
    {{"cmd"}, "typed\n", {"CLIPROMPT="}, {"cmd"}, nullptr, "", PLAIN, ""},
    // An empty line at "User: " is taken as it is.
    {{"-prompt", "cmd"}, "\n", {}, {"cmd"}, "", "", PROMPTED, BOTH_PROMPTS},
    // Words after the command are the command's, options or not.
    {{"cmd", "-h", "-prompt", "-c"}, "", {}, {"cmd", "-h", "-prompt", "-c"},
     nullptr, "", PLAIN, ""},
    {{"-user", "u", "-pw", "p", "cmd", "-x", "two words", ""}, "", {},
     {"cmd", "-x", "two words", ""}, "u", "p", PROMPTED, ""},
};
// clang-format on

TEST_F(CommandLine, ReachesTheServer) {
  for (const remote_case& c : REMOTE_CASES) {
    std::string line;
    for (const std::string& w : c.args) line += " [" + w + "]";
    for (const std::string& e : c.env) line += " with " + e;
    SCOPED_TRACE("tarvo" + line);
    client_run run;
    run.args = c.args;
    run.stdin_bytes = c.stdin_bytes;
    run.env = c.env;
    session_result s = run_session(run, finish_with(0));
    ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
    EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
    EXPECT_EQ(s.request.words, c.sent);
    EXPECT_EQ(s.request.user, c.user ? c.user : os_account());
    EXPECT_EQ(s.request.password, c.password);
    EXPECT_EQ(s.request.mode_flags, c.mode_flags);
    EXPECT_EQ(s.client.out, prompts_shown(c.out)) << s.client.describe();
  }
}

// A "-user" or "-pw" word that is not taken as an option stays among the
// command's words: the client reads the key and the nonce, then stops with
// QAFNLS130 and status 0 and sends nothing after the handshake.
TEST_F(CommandLine, LeftoverOptionWordEndsTheRunWithoutARequest) {
  const words CASES[] = {
      {"cmd", "-pw", "x"},
      {"cmd", "-user", "x"},
      {"cmd", "a", "b", "c", "d", "-user"},
  };
  for (const words& args : CASES) {
    std::string line;
    for (const std::string& w : args) line += " [" + w + "]";
    SCOPED_TRACE("tarvo" + line);
    client_run run;
    run.args = args;
    session_result s = run_script(run, [](server_connection& c) {
      EXPECT_TRUE(c.receive_handshake());
      EXPECT_TRUE(c.send_random_nonce());
      EXPECT_TRUE(c.wait_closed(SERVER_DEFAULT_TIMEOUT_MS)) << c.error();
    });
    EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
    EXPECT_NE(s.client.err.find("QAFNLS130"), std::string::npos)
        << s.client.describe();
    EXPECT_EQ(s.received, std::string("\x01\x02", 2));
  }
}

}  // namespace
