// The debug log: with TARVO_DEBUG present (also empty) the client appends
// lines "<ctime> <message> ::method=<method> ::loggername=tarvo" to
// log/tarvo.log in the install directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace {

// Holds a log line's method in first and its message in second. expect_in_order matches on pair
// equality, so both parts must be equal.
typedef std::pair<std::string, std::string> method_message;

// The size check comes first, so the offset passed to compare cannot wrap. An empty end always
// matches.
bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The ctime text: "Www Mmm dd hh:mm:ss yyyy", the day padded with a blank.
bool is_ctime_text(const std::string& t) {
  // The three-letter names are packed back to back, so the i-th name starts at offset 3*i and
  // three characters compared there check exactly one name.
  static const char DAYS[] = "SunMonTueWedThuFriSat";
  static const char MONTHS[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  auto digit = [&t](size_t i) { return t[i] >= '0' && t[i] <= '9'; };
  // The separators sit at indexes 3, 7, 10, 13, 16 and 19. The length test comes first, so the
  // later digit() indexing stays inside the string.
  if (t.size() != 24 || t[3] != ' ' || t[7] != ' ' || t[10] != ' ' ||
      t[13] != ':' || t[16] != ':' || t[19] != ' ') {
    return false;
  }
  bool day = false, month = false;
  // The day is accepted when any of the seven names matches the first three characters. The month
  // loop does the same for the twelve names at index 4.
  for (int i = 0; i < 7; ++i) day |= t.compare(0, 3, DAYS + 3 * i, 3) == 0;
  for (int i = 0; i < 12; ++i) {
    month |= t.compare(4, 3, MONTHS + 3 * i, 3) == 0;
  }
  // Index 8 may be a blank because a one-digit day is padded, while index 9 and every time and
  // year position must be a digit.
  return day && month && (t[8] == ' ' || digit(8)) && digit(9) && digit(11) &&
         digit(12) && digit(14) && digit(15) && digit(17) && digit(18) &&
         digit(20) && digit(21) && digit(22) && digit(23);
}

// Splits a line into its method and message; false when it is not a
// well-formed log line.
bool parse_line(const std::string& line, method_message* out) {
  const std::string method_mark = " ::method=";
  const std::string tail = " ::loggername=tarvo";
  // rfind takes the last mark, so a message that itself contains " ::method=" stays whole in the
  // message.
  size_t at = line.rfind(method_mark);
  // The line must start with a 24-character stamp, have a blank at index 24, end with the tail,
  // and place the mark after the stamp.
  if (line.size() < 25 + tail.size() || at == std::string::npos || at < 24 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0 ||
      !is_ctime_text(line.substr(0, 24)) || line[24] != ' ') {
    return false;
  }
  // The method is the text between the mark and the tail. For example, "... ::method=main
  // ::loggername=tarvo" gives "main".
  out->first = line.substr(at + method_mark.size(),
                           line.size() - tail.size() - at - method_mark.size());
  // The message runs from index 25, just after the stamp and its blank, up to the mark.
  out->second = line.substr(25, at - 25);
  return true;
}

class DebugLog : public E2eTest {
 protected:
  // The log's lines, each checked for its form.
  std::vector<method_message> read_log() {
    std::string text;
    // A missing log fails the check but still yields an empty vector, which callers then reject
    // with their own assertions.
    EXPECT_TRUE(read_file(env.log_file(), &text)) << env.log_file();
    std::vector<method_message> lines;
    for (const std::string& line : log_lines(text)) {
      method_message m;
      // A malformed line is still pushed, as an empty pair because parse_line writes only on
      // success, so positions keep matching the file.
      EXPECT_TRUE(parse_line(line, &m)) << "malformed: " << printable(line);
      lines.push_back(m);
    }
    return lines;
  }

  // Expects `wanted` to appear in `lines` in this order, others between.
  static void expect_in_order(const std::vector<method_message>& lines,
                              const std::vector<method_message>& wanted) {
    // at only moves forward, so each wanted entry must come after the previous match and unlisted
    // lines between are skipped. With lines A,X,B, the wanted list A,B passes while B,A fails at
    // A.
    size_t at = 0;
    for (const method_message& w : wanted) {
      while (at < lines.size() && lines[at] != w) ++at;
      EXPECT_LT(at, lines.size())
          << "missing, or out of order: " << w.first << ": " << w.second;
      // Once one entry is missing, the search is already at the end, so later entries are not
      // reported separately.
      if (at == lines.size()) return;
      // Stepping past the match means a repeated wanted entry needs its own later line. The three
      // "cmd: 40" entries need three such lines.
      ++at;
    }
  }
};

const char HEADER[] =
    "---New CLI command execution started, Running in debug mode---";

TEST_F(DebugLog, LinesOfASession) {
  std::string dir = env.scratch("log");
  ASSERT_TRUE(write_file(dir + "/data.bin", "12345"));
  ASSERT_TRUE(make_dirs(dir + "/folder"));
  client_run run;
  run.args = {"-user", "alice", "-pw", "pw3", "cmd", "arg"};
  run.env = {"TARVO_DEBUG=1"};
  run.cwd = dir;
  // The server requests a 5-byte regular file, a folder and a missing name in that order, which
  // gives the three read_file groups expected below.
  session_result s = run_session(run, [](server_connection& c) {
    std::string contents;
    for (const char* name : {"data.bin", "folder", "missing"}) {
      ASSERT_TRUE(c.get_file(name, &contents)) << c.error();
    }
    EXPECT_TRUE(c.send_text(10, "x")) << c.error();
    EXPECT_TRUE(c.finish(0)) << c.error();
  });
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
  std::string port_text;
  ASSERT_TRUE(read_file(env.port_file(), &port_text));
  // The port file text starts with "port=", so atoi reads the number that follows that prefix.
  int port = atoi(port_text.c_str() + strlen("port="));

  std::vector<method_message> lines = read_log();
  ASSERT_FALSE(lines.empty());
  // The log is fresh for each test, so its very first line must be this run's header.
  EXPECT_EQ(lines[0], method_message("main", HEADER));
  // The total as sent (its value is checked with the opening request).
  const std::string total = std::to_string(s.request.total_length);
  expect_in_order(
      lines,
      {{"validateoptions", "Returning TRUE - options successfully validated"},
       {"main", "Port is: " + std::to_string(port)},
       {"main", "Command and arguments:"},
       {"main", "cmd"},
       {"main", "arg"},
       {"main", "total_length: " + total +
                    ", Locale: en, Charset: Cp850, User name: alice"},
       {"chat_with_server", "Waiting for cmd from server..."},
       {"chat_with_server", "cmd: 40"},
       {"read_file", "FileName: data.bin"},
       {"read_file", "FileSize: 5"},
       {"chat_with_server", "cmd: 40"},
       {"read_file", "FileName: folder"},
       {"read_file", "Not a regular file"},
       {"read_file", "FileSize: 0"},
       {"chat_with_server", "cmd: 40"},
       {"read_file", "FileName: missing"},
       {"read_file", "Not a regular file"},
       {"read_file", "FileSize: 0"},
       {"chat_with_server", "cmd: 10"},
       {"chat_with_server", "Waiting for cmd from server..."},
       {"chat_with_server", "cmd: 20"}});

  // Each refused upload says why, on the line after its own.
  const std::string reason_ends[] = {
      env.under_wine() ? " (error 5)" : "Is a directory (errno 21)",
      env.under_wine() ? " (error 2)" : "No such file or directory (errno 2)"};
  // The first "Not a regular file" belongs to the folder and the second to the missing name,
  // matching the order of reason_ends.
  size_t at = 0;
  for (const std::string& end : reason_ends) {
    while (at < lines.size() && lines[at].second != "Not a regular file") ++at;
    // Checks that the marker was found and that a following line exists before it is indexed.
    ASSERT_LT(at + 1, lines.size()) << end;
    EXPECT_EQ(lines[at + 1].first, "read_file");
    EXPECT_TRUE(ends_with(lines[at + 1].second, end)) << lines[at + 1].second;
    // Stepping past this marker makes the next search find the next refused upload.
    ++at;
  }
}

TEST_F(DebugLog, RefusedCommandLineAndAccountLookup) {
  struct log_case {
    std::vector<std::string> args;
    std::vector<method_message> wanted;
  };
  // The cases cover an unknown option, an option without its value, and a bare command whose user
  // name comes from the OS account.
  const log_case CASES[] = {
      {{"-x", "cmd"},
       {{"validateoptions",
         "Returning false as did not find any valid supported option"},
        {"main", "validateoptions() returned false - displaying Usage()"}}},
      {{"-user", "n"},
       {{"validateoptions",
         "Returning false did not find value and/or bundle/cmd"}}},
      {{"cmd"},
       {{"validateoptions",
         "Returning TRUE as either no option found or "
         "correctly formed valid cmdline"},
        {"main", "Trying to get username from the OS"},
        {"main", "Username found from the OS = " + os_account()}}},
  };
  for (const log_case& c : CASES) {
    SCOPED_TRACE(c.args[0]);
    // Each case removes the log first, so lines[0] is this run's header and earlier cases' lines
    // cannot satisfy the search.
    remove_tree(env.log_file());
    client_run run;
    run.args = c.args;
    run.env = {"TARVO_DEBUG="};  // empty: tracing is on all the same
    run_offline(run);
    std::vector<method_message> lines = read_log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], method_message("main", HEADER));
    expect_in_order(lines, c.wanted);
  }
}

// No environment variable is set, so after the run no log file may exist at all.
TEST_F(DebugLog, NothingWithoutTheVariable) {
  client_run run;
  run.args = {"-x"};
  process_result r = run_offline(run);
  EXPECT_EQ(r.exit_status, 1) << r.describe();
  EXPECT_FALSE(path_exists(env.log_file()));
}

TEST_F(DebugLog, RunsAppend) {
  client_run run;
  run.args = {"-x"};
  run.env = {"TARVO_DEBUG=1"};
  run_offline(run);
  // This is the line count of one run, used as the expected size of each run's part.
  size_t first = read_log().size();
  run_offline(run);
  std::vector<method_message> lines = read_log();
  ASSERT_GT(first, 0u);
  // A second identical run doubles the count, showing the file was appended to and not replaced.
  // Its own header then sits at index first.
  ASSERT_EQ(lines.size(), 2 * first);
  EXPECT_EQ(lines[first], method_message("main", HEADER));
}

// A failure that ends the run gives the system's reason on a line of its
// own, "Reason: <the system's words> (errno N)", or "(error N)" for a
// Windows error, under the method that failed and after its own line.
TEST_F(DebugLog, SystemReasonOfTheFailure) {
  // The case lambdas capture run by reference, so every case uses these arguments and this
  // environment.
  client_run run;
  run.args = {"cmd"};
  run.env = {"TARVO_DEBUG=1"};
  struct reason_case {
    const char* what;
    std::function<process_result()> run;
    int status;
    const char* method;
    std::string failed_end;  // the end of the line before, or empty
    std::string reason;      // the reason line, or the end of it
  };
  const reason_case CASES[] = {
      {"connection refused", [&] { return run_offline(run); }, 125, "main", "",
       env.under_wine() ? " (error 10061)" : " (errno 111)"},
      // Closed once the handshake is read: an orderly close, not a reset.
      {"server closes",
       [&] {
         return run_script(run,
                           [](server_connection& c) {
                             EXPECT_TRUE(c.receive_handshake()) << c.error();
                           })
             .client;
       },
       125, "readsock", "", "Reason: the server closed the connection"},
      // Last: the key file stays removed.
      {"key file missing",
       [&] {
         remove_tree(env.key_file());
         return run_script(
                    run,
                    [](server_connection& c) {
                      EXPECT_TRUE(c.receive_handshake()) << c.error();
                      // After reading the handshake the server sends nothing and waits for the
                      // client to close on its own.
                      EXPECT_TRUE(c.wait_closed(SERVER_DEFAULT_TIMEOUT_MS))
                          << c.error();
                    })
             .client;
       },
       3, "encrypt_credentials", "CLISocketKey.dat- could not be opened",
       " (errno 2)"},
  };
  for (const reason_case& c : CASES) {
    SCOPED_TRACE(c.what);
    remove_tree(env.log_file());
    process_result r = c.run();
    EXPECT_EQ(r.exit_status, c.status) << r.describe();
    std::vector<method_message> lines = read_log();
    size_t at = 0;
    auto is_reason = [](const method_message& m) {
      return m.second.compare(0, 8, "Reason: ") == 0;
    };
    // Without failed_end, the reason is the first "Reason: " line under the case's method. With
    // failed_end, it must be the line right after the first line ending with that text.
    if (c.failed_end.empty()) {
      while (at < lines.size() &&
             !(is_reason(lines[at]) && lines[at].first == c.method)) {
        ++at;
      }
    } else {
      while (at < lines.size() && !ends_with(lines[at].second, c.failed_end))
        ++at;
      // If no line matched, at passes the end and the assertion below fails with "no reason line".
      ++at;
    }
    ASSERT_LT(at, lines.size()) << "no reason line";
    const method_message& reason = lines[at];
    EXPECT_EQ(reason.first, c.method);
    EXPECT_TRUE(is_reason(reason)) << reason.second;
    // A case reason starting with " (" holds only the closing number. Any other reason is the
    // whole message and is compared exactly.
    if (c.reason.compare(0, 2, " (") == 0) {
      // The system's words, then the number.
      EXPECT_TRUE(ends_with(reason.second, c.reason)) << reason.second;
      // The message must be longer than "Reason: " plus the number part, so some system wording
      // lies between them.
      EXPECT_GT(reason.second.size(), 8 + c.reason.size()) << reason.second;
    } else {
      EXPECT_EQ(reason.second, c.reason);
    }
  }
}

// Without the log folder the open fails: a note on standard output, and the
// command runs all the same.
TEST_F(DebugLog, LogFolderMissing) {
  // install_dir() is joined with "log" without a separator, so its text is expected to end in one.
  // Removing this folder makes the log open fail.
  remove_tree(env.install_dir() + "log");
  client_run run;
  run.env = {"TARVO_DEBUG=1"};
  session_result s = run_session(run, [](server_connection& c) {
    EXPECT_TRUE(c.send_text(10, "ran\n")) << c.error();
    // The client's exit status is expected to equal this finish status, 4.
    EXPECT_TRUE(c.finish(4)) << c.error();
  });
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(s.client.exit_status, 4) << s.client.describe();
  EXPECT_EQ(s.client.out,
            shown("Error: Failed to open logger file, cannot add debug "
                  "messages. Disabling debug and continuing\nran\n"));
  // The client does not create the missing folder itself.
  EXPECT_FALSE(path_exists(env.install_dir() + "log"));
}

}  // namespace
