// The server commands and the client's replies: printing, line reads,
// environment, current directory, codes outside the table and the status
// byte of command 20.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace {

class ServerCommand : public E2eTest {};

struct print_case {
  unsigned char code;
  std::string text;
  std::string shown;  // what reaches the stream
};

TEST_F(ServerCommand, PrintsTextsUnchanged) {
  const std::string big(70000, 'b');
  const print_case CASES[] = {
      {10, "hello\n", "hello\n"},
      // The text is never a format: conversions print as they are.
      {10, "100% done %s %d %n %%\n", "100% done %s %d %n %%\n"},
      {10, "%", "%"},
      // A zero byte ends the text; no line end is added.
      {10, std::string("abc\0def", 7), "abc"},
      {10, "no line end", "no line end"},
      {10, "", ""},
      {10, "\t\x7f\xe9\xff|", "\t\x7f\xe9\xff|"},
      {10, big, big},
      {11, "to stderr %s\n", "to stderr %s\n"},
      {11, std::string("x\0y", 3), "x"},
  };
  std::string out, err;
  for (const print_case& c : CASES) (c.code == 10 ? out : err) += c.shown;
  session_result s = run_session(client_run(), [&](server_connection& c) {
    for (const print_case& p : CASES) {
      ASSERT_TRUE(c.send_text(p.code, p.text)) << c.error();
    }
    EXPECT_TRUE(c.finish(0)) << c.error();
  });
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
  EXPECT_EQ(printable(s.client.out), printable(shown(out)));
  EXPECT_EQ(printable(s.client.err), printable(shown(err)));
}

struct line_case {
  const char* what;
  std::string stdin_bytes;
  std::vector<std::string> native;   // the replies, one per command 12
  std::vector<std::string> windows;  // where Windows' text mode differs
};

TEST_F(ServerCommand, EchoedLineReads) {
  const std::string longest(4095, 'x');
  const line_case CASES[] = {
      {"three letters and Enter", "abc\n", {"abc\n"}, {}},
      {"end of input without a line end", "abc", {"abc", ""}, {}},
      {"empty input", "", {""}, {}},
      {"two lines, then end of input",
       "one\ntwo\n",
       {"one\n", "two\n", ""},
       {}},
      // At most 4095 characters per read; the rest comes with the next.
      {"a line longer than 4095 bytes",
       longest + "yz\n",
       {longest, "yz\n"},
       {}},
      {"a line of exactly 4095 bytes and its line end",
       longest + "\n",
       {longest, "\n"},
       {}},
      // Standard input stays in the C library's default mode, which on
      // Windows is text mode: CR LF arrives as LF.
      {"CR LF", "abc\r\n", {"abc\r\n"}, {"abc\n"}},
  };
  for (const line_case& c : CASES) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string>& want =
        env.under_wine() && !c.windows.empty() ? c.windows : c.native;
    std::vector<std::string> got;
    client_run run;
    run.stdin_bytes = c.stdin_bytes;
    session_result s = run_session(run, [&](server_connection& conn) {
      for (size_t i = 0; i < want.size(); ++i) {
        std::string line;
        ASSERT_TRUE(conn.ask_line(12, &line)) << conn.error();
        got.push_back(line);
      }
      EXPECT_TRUE(conn.finish(0)) << conn.error();
    });
    ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
    EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
    EXPECT_EQ(got, want);
  }
}

// Without a console the line read without echo ends as at end of input.
TEST_F(ServerCommand, SecretLineReadWithoutConsoleIsEmpty) {
  std::string line = "unset";
  client_run run;
  run.stdin_bytes = "not for this read\n";
  session_result s = run_session(run, [&](server_connection& c) {
    ASSERT_TRUE(c.ask_line(13, &line)) << c.error();
    EXPECT_TRUE(c.finish(0)) << c.error();
  });
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
  EXPECT_EQ(line, "");
}

TEST_F(ServerCommand, EnvironmentVariables) {
  struct env_case {
    std::string name;
    int is_set;
    const char* value;
  };
  const env_case CASES[] = {
      {"E2E_VALUE", 1, "abc"},
      {"E2E_SPACES", 1, " a = b "},
      {"E2E_UNSET", 0, ""},
      // The name ends at a zero byte inside it.
      {std::string("E2E_VALUE\0tail", 14), 1, "abc"},
      // Names are case-blind on Windows only.
      {"e2e_value", env.under_wine() ? 1 : 0, env.under_wine() ? "abc" : ""},
  };
  client_run run;
  run.env = {"E2E_VALUE=abc", "E2E_SPACES= a = b "};
  session_result s = run_session(run, [&](server_connection& c) {
    for (const env_case& e : CASES) {
      SCOPED_TRACE(printable(e.name));
      int is_set = -1;
      std::string value;
      ASSERT_TRUE(c.get_env(e.name, &is_set, &value)) << c.error();
      EXPECT_EQ(is_set, e.is_set);
      EXPECT_EQ(value, e.value);
    }
    EXPECT_TRUE(c.finish(0)) << c.error();
  });
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
}

// An unset variable is answered with 31 and a zero count, nothing more; a
// set one with its value and a zero byte inside the announced count.
TEST_F(ServerCommand, EnvironmentVariableReplyBytes) {
  client_run run;
  run.env = {"E2E_VALUE=abc"};
  size_t mark = 0;
  session_result s = run_session(run, [&](server_connection& c) {
    mark = c.received().size();
    ASSERT_TRUE(c.send_bytes(std::string("\x1e\x09\0\0\0E2E_UNSET", 14)));
    std::string reply;
    ASSERT_TRUE(c.receive_exact(5, &reply)) << c.error();
    ASSERT_TRUE(c.send_bytes(std::string("\x1e\x09\0\0\0E2E_VALUE", 14)));
    ASSERT_TRUE(c.receive_exact(9, &reply)) << c.error();
    EXPECT_TRUE(c.finish(0)) << c.error();
  });
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(printable(s.received.substr(mark)),
            printable(std::string("\x1f\0\0\0\0\x1f\x04\0\0\0abc\0", 14)));
  EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
}

TEST_F(ServerCommand, WholeEnvironment) {
  client_run run;
  run.env = {"E2E_A=1", "E2E_B=xy", "E2E_EMPTY="};
  std::string entries;
  session_result s = run_session(run, [&](server_connection& c) {
    ASSERT_TRUE(c.get_environment(&entries)) << c.error();
    EXPECT_TRUE(c.finish(0)) << c.error();
  });
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
  if (!env.under_wine()) {
    // The process environment is exactly what the test gave, in its order:
    // name, 0, value, 0 per entry.
    std::string want;
    std::vector<std::string> given = env.base_env();
    given.insert(given.end(), run.env.begin(), run.env.end());
    for (const std::string& e : given) {
      size_t eq = e.find('=');
      want += e.substr(0, eq) + '\0' + e.substr(eq + 1) + '\0';
    }
    EXPECT_EQ(printable(entries), printable(want));
  } else {
    // Wine adds variables of its own; ours are among them, each framed.
    const std::string FRAMED[] = {std::string("E2E_A\0"
                                              "1\0",
                                              8),
                                  std::string("E2E_B\0xy\0", 9),
                                  std::string("E2E_EMPTY\0\0", 11)};
    std::string anchored = std::string(1, '\0') + entries;
    for (const std::string& framed : FRAMED) {
      EXPECT_NE(anchored.find('\0' + framed), std::string::npos)
          << printable(framed) << " in " << printable(entries);
    }
  }
}

// An entry longer than the client's 8190-byte working copy must not break
// the framing of the reply: the announced total matches what follows and
// the next command is served.
TEST_F(ServerCommand, WholeEnvironmentWithAnOverlongEntry) {
  client_run run;
  run.env = {"E2E_LONG=" + std::string(10000, 'L'), "E2E_AFTER=ok"};
  std::string entries, path;
  session_result s = run_session(run, [&](server_connection& c) {
    ASSERT_TRUE(c.get_environment(&entries)) << c.error();
    ASSERT_TRUE(c.get_cwd(&path)) << c.error();
    EXPECT_TRUE(c.finish(0)) << c.error();
  });
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
  EXPECT_NE(entries.find(std::string("E2E_AFTER\0ok\0", 13)),
            std::string::npos);
}

TEST_F(ServerCommand, CurrentDirectory) {
  std::string dir = env.scratch("cwd");
  char resolved[4096];
  ASSERT_TRUE(realpath(dir.c_str(), resolved));
  client_run run;
  run.cwd = resolved;
  std::string path;
  session_result s = run_session(run, [&](server_connection& c) {
    ASSERT_TRUE(c.get_cwd(&path)) << c.error();
    EXPECT_TRUE(c.finish(0)) << c.error();
  });
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
  EXPECT_EQ(path, env.client_path(resolved));
}

int remove_working_directory(void* path) {
  return rmdir(((const std::string*)path)->c_str()) == 0;
}

// A current directory that no longer exists: QAFNLS123, status 125, and no
// reply. (Under Wine the program cannot even start in a removed folder.)
TEST_F(ServerCommand, CurrentDirectoryGone) {
  if (env.under_wine()) {
    GTEST_SKIP() << "Wine cannot start a program in a removed directory";
  }
  std::string dir = env.scratch("gone");
  client_run run;
  run.cwd = dir;
  run.child_setup = remove_working_directory;
  run.child_setup_arg = &dir;
  size_t mark = 0;
  session_result s = run_session(run, [&](server_connection& c) {
    mark = c.received().size();
    std::string path;
    EXPECT_FALSE(c.get_cwd(&path));
  });
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(s.client.exit_status, 125) << s.client.describe();
  EXPECT_EQ(s.client.err, "QAFNLS123\n") << s.client.describe();
  EXPECT_EQ(s.received.size(), mark) << printable(s.received.substr(mark));
}

TEST_F(ServerCommand, CodesOutsideTheTable) {
  const int CODES[] = {0,  9,  14, 15, 19,  21,   29,   31,  33,
                       34, 36, 39, 41, 127, 0x80, 0xC8, 0xFF};
  for (int code : CODES) {
    SCOPED_TRACE("code " + std::to_string(code));
    session_result s = run_session(client_run(), [code](server_connection& c) {
      EXPECT_TRUE(c.send_bytes(std::string(1, (char)code)));
    });
    ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
    EXPECT_EQ(s.client.exit_status, 2) << s.client.describe();
    // The code as a signed 8-bit number.
    EXPECT_EQ(
        s.client.err,
        shown("QAFNLS113\n\t" + std::to_string((int)(signed char)code) + "\n"))
        << s.client.describe();
    // Nothing is sent after the opening request.
    EXPECT_EQ(s.received.size(), 2 + 4 + s.request.record_bytes);
  }
}

// A negative count from the server, or a name longer than any real one
// (128 KiB), is a broken connection: QAFNLS119 and status 125, with no
// attempt to allocate or read it. A text announced at nearly 2 GiB of which
// 3 bytes come ends the same way when the server closes.
TEST_F(ServerCommand, CountsNoSoundServerSendsEndTheRun) {
  const uint32_t NAME_TOO_LONG = 131072 + 1;
  const uint32_t HUGE_LENGTH = 0x7FFFFFFCu;
  for (int code : {10, 11, 30, 40}) {
    const bool text = code < 30;
    for (uint32_t count :
         {0xFFFFFFFFu, 0x80000000u, text ? HUGE_LENGTH : NAME_TOO_LONG}) {
      SCOPED_TRACE("code " + std::to_string(code) + ", count " +
                   std::to_string((int32_t)count));
      session_result s =
          run_session(client_run(), [code, count](server_connection& c) {
            EXPECT_TRUE(c.send_bytes(std::string(1, (char)code)) &&
                        c.send_u32(count) && c.send_bytes("abc"));
          });
      ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
      EXPECT_FALSE(s.client.timed_out) << s.client.describe();
      EXPECT_EQ(s.client.exit_status, 125) << s.client.describe();
      EXPECT_EQ(s.client.err, shown("QAFNLS119\n")) << s.client.describe();
    }
  }
}

TEST_F(ServerCommand, StatusByteBecomesTheExitStatus) {
  // The byte is a signed 8-bit number; as a process status it reads back
  // modulo 256 (0xFF is exit(-1), seen as 255).
  const int STATUSES[] = {0, 1, 3, 42, 127, 0x80, 0xFE, 0xFF};
  for (int status : STATUSES) {
    SCOPED_TRACE("status byte " + std::to_string(status));
    session_result s =
        run_session(client_run(), finish_with((unsigned char)status));
    ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
    EXPECT_EQ(s.client.exit_status, status) << s.client.describe();
    EXPECT_EQ(s.client.out + s.client.err, "") << s.client.describe();
  }
}

// Commands strictly in turn, each reply complete before the next code.
TEST_F(ServerCommand, MixedSessionInOrder) {
  client_run run;
  run.env = {"E2E_VALUE=abc"};
  run.stdin_bytes = "first\nsecond\n";
  std::vector<std::string> lines(2);
  session_result s = run_session(run, [&](server_connection& c) {
    int is_set;
    std::string value, path, contents, entries;
    ASSERT_TRUE(c.send_text(10, "a")) << c.error();
    ASSERT_TRUE(c.ask_line(12, &lines[0])) << c.error();
    ASSERT_TRUE(c.get_env("E2E_VALUE", &is_set, &value)) << c.error();
    ASSERT_TRUE(c.send_text(11, "b")) << c.error();
    ASSERT_TRUE(c.get_cwd(&path)) << c.error();
    ASSERT_TRUE(c.get_file("no such file", &contents)) << c.error();
    ASSERT_TRUE(c.get_environment(&entries)) << c.error();
    ASSERT_TRUE(c.ask_line(12, &lines[1])) << c.error();
    ASSERT_TRUE(c.send_text(10, "c")) << c.error();
    EXPECT_TRUE(c.finish(7)) << c.error();
    EXPECT_EQ(value, "abc");
  });
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(s.client.exit_status, 7) << s.client.describe();
  EXPECT_EQ(s.client.out, "ac");
  EXPECT_EQ(s.client.err, "b");
  EXPECT_EQ(lines, std::vector<std::string>({"first\n", "second\n"}));
}

}  // namespace
