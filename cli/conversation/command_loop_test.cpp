// The server command loop against a real loopback peer that sends commands
// and records the client's replies (layout: doc/protocol.md).
#include "cli/conversation/command_loop.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "cli/com/debug_log.h"
#include "testing/debug_log_capture.h"
#include "testing/environment.h"
#include "testing/files.h"
#include "testing/loopback.h"
#include "testing/process.h"
#include "testing/settings.h"


namespace conversation_test {
namespace {

using std::string;

// The longest name of command 30 or 40 the client takes.
constexpr size_t NAME_LIMIT = 131072;

// Texts up to this size are printed whole once complete, longer ones in
// pieces as they arrive.
constexpr size_t TEXT_WHOLE = 1048576;

// Builds the 4-byte count the protocol uses, lowest byte first: u32(5) gives the bytes 05 00 00
// 00. The death tests use it to announce a length without sending the matching body.
string u32(uint32_t v) {
  string b;
  for (int i = 0; i < 4; ++i) b += (char)(v >> (8 * i));
  return b;
}

// A reply of the client: its code and the bytes its 4-byte count announced.
struct Reply {
  // Stays -1 when the code byte or the count never arrived, so a reply that never came cannot
  // match any real code.
  int code = -1;
  uint32_t count = 0;
  string body;
  // True only when all count bytes of the body arrived; false on a connection that closed early.
  bool complete = false;
};

// Reads the code byte, then the 4-byte count, then exactly count bytes. The code goes through
// unsigned char so that a byte above 127 reads as 128 to 255, not as a negative number.
Reply receive_reply(peer_link& peer) {
  Reply r;
  string code;
  if (!peer.receive(1, &code) || !peer.receive_u32(&r.count)) return r;
  r.code = (unsigned char)code[0];
  r.complete = peer.receive(r.count, &r.body);
  return r;
}

// Ends the conversation: command 20 with the status byte.
void finish(peer_link& peer, int status = 0) {
  // The loop returns this byte read as a signed 8-bit number, so a status of 0xFE comes back as
  // -2.
  peer.send_byte(20);
  peer.send_byte(status);
}

// Runs the loop against script and returns the loop's result.
int chat(std::function<void(peer_link&)> script) {
  // 1000 lies outside the -128 to 127 range the loop can return and is not 2, so a script that
  // never let the loop return shows as a mismatch.
  int status = 1000;
  converse(script, [&](plat_socket s) { status = chat_with_server(s); });
  return status;
}

// ---------------------------------------------------------------------------
// The loop

TEST(ChatWithServer, StatusByteIsSigned8Bit) {
  // 0x80 is 128, and 128 - 256 gives -128; 0xFF gives -1. Bytes up to 127 come back unchanged.
  struct {
    int byte, status;
  } const cases[] = {{0, 0}, {3, 3}, {127, 127}, {0x80, -128}, {0xFF, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(chat([&](peer_link& peer) { finish(peer, c.byte); }), c.status)
        << "byte " << c.byte;
  }
}

// The printed code follows the same signed reading: 0xC8 is 200, printed as 200 - 256 = -56. Code
// 0 also lies outside the table.
TEST(ChatWithServer, CodeOutsideTheTableReturns2) {
  struct {
    int byte;
    const char* printed;
  } const cases[] = {{15, "\t15\n"},
                     {0xC8, "\t-56\n"},
                     {14, "\t14\n"},
                     {41, "\t41\n"},
                     {0, "\t0\n"}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    // Nothing after the code is read: the status that follows stays unused.
    int status = chat([&](peer_link& peer) {
      peer.send_byte(c.byte);
      finish(peer, 5);
    });
    string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2) << "code " << c.byte;
    // The message (its key without a catalog), then the code.
    ASSERT_GT(err.size(), strlen(c.printed)) << "code " << c.byte;
    EXPECT_EQ(err.substr(err.size() - strlen(c.printed)), c.printed)
        << "code " << c.byte;
    EXPECT_NE(err.find("QAFNLS113"), string::npos) << err;
  }
}

// The two command-10 texts reach standard output back to back with nothing added between them, and
// the command-11 text reaches standard error alone.
TEST(ChatWithServer, PrintsToStandardOutputAndError) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = chat([](peer_link& peer) {
    peer.send_byte(10);
    peer.send_counted("to out, ");
    peer.send_byte(11);
    peer.send_counted("to err");
    peer.send_byte(10);
    peer.send_counted("again");
    finish(peer, 4);
  });
  string out = testing::internal::GetCapturedStdout();
  string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 4);
  EXPECT_EQ(out, "to out, again");
  EXPECT_EQ(err, "to err");
}

// A debug line is expected before and after each command read: one for the wait, one naming the
// code, including command 20.
TEST(ChatWithServer, DebugLinesForEachCommand) {
  captured_debug_log log;
  ASSERT_TRUE(log.ok());
  testing::internal::CaptureStdout();
  chat([](peer_link& peer) {
    peer.send_byte(10);
    peer.send_counted("x");
    finish(peer, 0xFE);
  });
  testing::internal::GetCapturedStdout();
  string text = log.text();
  const char* const lines[] = {
      " Waiting for cmd from server... ::method=chat_with_server",
      " cmd: 10 ::method=chat_with_server",
      " Waiting for cmd from server... ::method=chat_with_server",
      " cmd: 20 ::method=chat_with_server"};
  // Each line is searched for from just past the previous match, so the two identical wait lines
  // must appear as two separate entries, in this order.
  size_t at = 0;
  for (const char* line : lines) {
    size_t found = text.find(line, at);
    ASSERT_NE(found, string::npos) << line << "\nin:\n" << text;
    at = found + 1;
  }
}

// ---------------------------------------------------------------------------
// 10, 11: print_text

// What print_text writes for the counted text the peer sends.
string printed(const string& text) {
  // A real FILE* lets print_text write and flush exactly as it does for standard output, and lets
  // the bytes be read back afterwards.
  FILE* out = tmpfile();
  if (!out) return "<no temporary file>";
  converse([&](peer_link& peer) { peer.send_counted(text); },
           [&](plat_socket s) { print_text(s, out); });
  string all = stream_text(out);
  fclose(out);
  return all;
}

// The texts with % signs show the text is written as data and never used as a format; with a 0
// byte inside, only the bytes before it appear.
TEST(PrintText, WritesTheTextUnchangedUpToItsFirstZero) {
  struct {
    string sent, written;
  } const cases[] = {
      {"plain", "plain"},
      {"100% sure %s %d %n %%\n", "100% sure %s %d %n %%\n"},
      {string("ab\0cd", 5), "ab"},
      {string("50%\0%s", 6), "50%"},
      {"", ""},
      {string(70000, 'z'), string(70000, 'z')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printed(c.sent), c.written) << "sent " << c.sent.substr(0, 40);
  }
}

// No 0 byte and no two pieces of the same content: a piece lost, repeated
// or out of order shows.
string text_pattern(size_t n) {
  string s(n, 'a');
  // Every byte is 1 + something modulo 255, so it lies between 1 and 255 and is never 0. The i /
  // 251 term shifts the sequence once every 251 bytes, so equal runs do not recur at a fixed
  // distance.
  for (size_t i = 0; i < n; ++i) s[i] = (char)(1 + (i * 7 + i / 251) % 255);
  return s;
}

TEST(PrintText, TextsAroundAndAboveTheWholeSize) {
  const string big = text_pattern(3 * TEXT_WHOLE + 7);
  string zero_inside = big;
  // 2 * TEXT_WHOLE + 5 lies in the third 1 MiB piece, so the written text must stop 5 bytes into
  // that piece.
  zero_inside[2 * TEXT_WHOLE + 5] = '\0';
  string percent = text_pattern(TEXT_WHOLE + 1);
  // Puts a % sign every 1000 bytes, about 1049 of them, spread across a text that is written in
  // pieces.
  for (size_t i = 0; i < percent.size(); i += 1000) percent[i] = '%';
  struct {
    const char* what;
    string sent, written;
  } const cases[] = {
      {"exactly the whole size", big.substr(0, TEXT_WHOLE),
       big.substr(0, TEXT_WHOLE)},
      {"one byte more", big.substr(0, TEXT_WHOLE + 1),
       big.substr(0, TEXT_WHOLE + 1)},
      {"3 MiB and some", big, big},
      {"0 byte in the third piece", zero_inside,
       big.substr(0, 2 * TEXT_WHOLE + 5)},
      {"0 byte as the first of the second piece",
       big.substr(0, TEXT_WHOLE) + string(1, '\0') + big.substr(0, 10),
       big.substr(0, TEXT_WHOLE)},
      {"percent signs", percent, percent},
  };
  for (const auto& c : cases) {
    // Compared without gtest printing megabytes on a mismatch.
    string got = printed(c.sent);
    // The sizes are compared first, so a mismatch is reported as two numbers rather than megabytes
    // of text.
    EXPECT_EQ(got.size(), c.written.size()) << c.what;
    EXPECT_TRUE(got == c.written) << c.what;
  }
}

// The rest of the announced text is read even after its 0 byte: the next
// command is found where it belongs.
TEST(ChatWithServer, LongTextIsReadToItsEndAfterItsZero) {
  string text = text_pattern(2 * TEXT_WHOLE + 3);
  // With the 0 at index 10 only 10 bytes are shown, but the remaining 2 MiB - 7 bytes must still
  // be consumed, or "next" would never be found as the following command.
  text[10] = '\0';
  testing::internal::CaptureStdout();
  int status = chat([&](peer_link& peer) {
    peer.send_byte(10);
    peer.send_counted(text);
    peer.send_byte(10);
    peer.send_counted("next");
    finish(peer, 8);
  });
  string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 8);
  EXPECT_TRUE(shown == text.substr(0, 10) + "next") << shown.size();
}

// ---------------------------------------------------------------------------
// 12: read_line with echo, from standard input

TEST(ReadLine, EchoedLinesFromStandardInput) {
  string longest(5000, 'q');
  // Six lines come from this input: "abc\n", then a\0b\n, then the 5000 q's split into 4095 and
  // 905 + "\n", then "last" without a newline, then nothing at end of input.
  scoped_stdin input("abc\n" + string("a\0b\n", 4) + longest + "\nlast");
  ASSERT_TRUE(input.ok());
  std::vector<Reply> replies;
  int status = chat([&](peer_link& peer) {
    for (int i = 0; i < 6; ++i) {
      peer.send_byte(12);
      replies.push_back(receive_reply(peer));
    }
    finish(peer);
  });
  EXPECT_EQ(status, 0);
  const string expected[] = {
      "abc\n",
      string("a\0b\n", 4),          // a 0 byte typed in is sent too
      longest.substr(0, 4095),      // at most 4095 bytes per line
      longest.substr(4095) + "\n",  // the rest of it is the next line
      "last",                       // no newline before the end
      "",                           // end of input: an empty line
  };
  ASSERT_EQ(replies.size(), 6u);
  for (size_t i = 0; i < replies.size(); ++i) {
    EXPECT_TRUE(replies[i].complete) << "line " << i;
    // Every line, the empty one at end of input included, comes back under code 14.
    EXPECT_EQ(replies[i].code, 14) << "line " << i;
    EXPECT_EQ(replies[i].body, expected[i]) << "line " << i;
  }
}

// ---------------------------------------------------------------------------
// 30: send_env_var

TEST(SendEnvVar, ValueWithItsZeroOrZeroCount) {
  ASSERT_TRUE(set_env("TARVO_CONVERSATION_SET", "abc"));
  ASSERT_TRUE(set_env("TARVO_CONVERSATION_UNSET", nullptr));
  string big(20000, 'v');
  ASSERT_TRUE(set_env("TARVO_CONVERSATION_BIG", big.c_str()));
  // The count includes the value's terminating 0: "abc" gives 4 and the 20000-byte value gives
  // 20001. An unset variable is answered with count 0 and no body.
  struct {
    string name;
    uint32_t count;
    string body;
  } const cases[] = {
      {"TARVO_CONVERSATION_SET", 4, string("abc\0", 4)},
      {"TARVO_CONVERSATION_UNSET", 0, ""},
      // The name ends at a 0 byte inside it.
      {string("TARVO_CONVERSATION_SET\0junk", 27), 4, string("abc\0", 4)},
      {"TARVO_CONVERSATION_BIG", 20001, big + string(1, '\0')},
      // The longest name taken.
      {string(NAME_LIMIT, 'N'), 0, ""},
  };
  for (const auto& c : cases) {
    Reply reply;
    int status = chat([&](peer_link& peer) {
      peer.send_byte(30);
      peer.send_counted(c.name);
      reply = receive_reply(peer);
      finish(peer, 9);
    });
    // The name is cut to 40 bytes for messages, so the 128 KiB name is not printed whole.
    const string what = c.name.substr(0, 40);
    EXPECT_EQ(status, 9) << what;
    EXPECT_TRUE(reply.complete) << what;
    EXPECT_EQ(reply.code, 31) << what;
    EXPECT_EQ(reply.count, c.count) << what;
    EXPECT_EQ(reply.body, c.body) << what;
  }
  // TARVO_CONVERSATION_UNSET was never set, so only these two need removing.
  set_env("TARVO_CONVERSATION_SET", nullptr);
  set_env("TARVO_CONVERSATION_BIG", nullptr);
}

// ---------------------------------------------------------------------------
// 32: send_environment

Reply environment_reply() {
  // Command 32 is sent alone, and its reply is read before command 20 ends the conversation.
  Reply reply;
  chat([&](peer_link& peer) {
    peer.send_byte(32);
    reply = receive_reply(peer);
    finish(peer);
  });
  return reply;
}

TEST(SendEnvironment, EntriesAsNameZeroValueZero) {
  // edge_entry is 5 + 8185 = 8190 bytes, exactly the size of the copy; long_entry, at 9005 bytes,
  // goes past it.
  string long_entry = "LONG=" + string(9000, 'L');      // beyond the 8190 copy
  string edge_entry = "EDGE=" + string(8190 - 5, 'e');  // exactly 8190 bytes
  char a[] = "A=1", b[] = "B=xy", c[] = "C=a=b", bare[] = "BARE";
  // The array ends with nullptr, like the process environment array it stands in for.
  std::vector<char*> entries = {
      a, b, c, bare, &long_entry[0], &edge_entry[0], nullptr};
  Reply reply;
  {
    // The braces end the scoped_environment_array before the checks run.
    scoped_environment_array environment(entries.data());
    reply = environment_reply();
  }
  // Each entry is split at its first '=' only: "C=a=b" becomes C\0a=b\0, and "BARE", which has no
  // '=', is sent as BARE\0 alone. The literal part is 2+2+2+3+2+4+5 = 20 bytes.
  string expected = string(
                        "A\0"
                        "1\0"
                        "B\0"
                        "xy\0"
                        "C\0"
                        "a=b\0"
                        "BARE\0",
                        20) +
                    "LONG" + string(1, '\0') + string(9000, 'L') +
                    string(1, '\0') + "EDGE" + string(1, '\0') +
                    string(8185, 'e') + string(1, '\0');
  EXPECT_TRUE(reply.complete);
  EXPECT_EQ(reply.code, 33);
  EXPECT_EQ(reply.count, expected.size());
  EXPECT_TRUE(reply.body == expected);
}

TEST(SendEnvironment, TheTwoEntryExample) {
  char a[] = "A=1", b[] = "B=xy";
  char* entries[] = {a, b, nullptr};
  Reply reply;
  {
    scoped_environment_array environment(entries);
    reply = environment_reply();
  }
  EXPECT_EQ(reply.code, 33);
  // A\0 1\0 B\0 xy\0 gives 2 + 2 + 2 + 3 = 9 bytes.
  EXPECT_EQ(reply.count, 9u);
  EXPECT_EQ(reply.body, string("A\0"
                               "1\0"
                               "B\0"
                               "xy\0",
                               9));
}

TEST(SendEnvironment, EmptyEnvironment) {
  char* entries[] = {nullptr};
  Reply reply;
  {
    scoped_environment_array environment(entries);
    reply = environment_reply();
  }
  EXPECT_TRUE(reply.complete);
  EXPECT_EQ(reply.code, 33);
  // An environment with no entries gives count 0 and an empty body.
  EXPECT_EQ(reply.count, 0u);
}

TEST(SendEnvironment, TheProcessEnvironmentIncludesAVariableJustSet) {
  ASSERT_TRUE(set_env("TARVO_CONVERSATION_ENV", "here"));
  Reply reply = environment_reply();
  set_env("TARVO_CONVERSATION_ENV", nullptr);
  EXPECT_TRUE(reply.complete);
  EXPECT_EQ(reply.code, 33);
  EXPECT_NE(reply.body.find(string("TARVO_CONVERSATION_ENV\0here\0", 28)),
            string::npos);
}

// ---------------------------------------------------------------------------
// 35: send_cwd

class SendCwd : public ::testing::Test {
 protected:
  // The current directory belongs to the whole process, so it is saved here and put back in
  // TearDown for the tests that follow.
  void SetUp() override {
    std::error_code ec;
    saved_ = std::filesystem::current_path(ec);
    ASSERT_FALSE(ec);
    ASSERT_TRUE(dir_.ok());
  }
  void TearDown() override {
    std::error_code ec;
    // A failure to restore it is ignored; TearDown has no way to report it.
    std::filesystem::current_path(saved_, ec);
  }
  // The reply to command 35 run in folder.
  Reply cwd_reply(const std::filesystem::path& folder) {
    std::error_code ec;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void, and this one returns a Reply.
    std::filesystem::current_path(folder, ec);
    EXPECT_FALSE(ec) << folder.string();
    Reply reply;
    chat([&](peer_link& peer) {
      peer.send_byte(35);
      reply = receive_reply(peer);
      finish(peer);
    });
    return reply;
  }
  std::filesystem::path saved_;
  temp_folder dir_;
};

TEST_F(SendCwd, PathAndItsZero) {
  Reply reply = cwd_reply(dir_.path());
  // Compared with current_path rather than dir_.path(), so the expected text is the path in the
  // form the system reports it.
  std::filesystem::path now = std::filesystem::current_path();
  EXPECT_TRUE(reply.complete);
  EXPECT_EQ(reply.code, 36);
  EXPECT_EQ(reply.body, now.string() + string(1, '\0'));
}

TEST_F(SendCwd, FolderDeeperThan260Bytes) {
  std::filesystem::path deep = dir_.path();
  while (deep.string().size() < 400) deep /= string(40, 'd');
  std::error_code ec;
  std::filesystem::create_directories(deep, ec);
  if (ec) GTEST_SKIP() << "cannot make a folder this deep: " << ec.message();
  std::filesystem::current_path(deep, ec);
  // Static, so the 32 KiB buffer is not placed on the stack. When the platform call cannot report
  // this folder, the test is skipped rather than failed.
  static char probe[32768];
  if (ec || !plat_current_directory(probe, sizeof probe))
    GTEST_SKIP() << "the system does not give such a current directory";
  Reply reply = cwd_reply(deep);
  std::filesystem::path now = std::filesystem::current_path(ec);
  EXPECT_EQ(reply.code, 36);
  EXPECT_EQ(reply.body, now.string() + string(1, '\0'));
}

// ---------------------------------------------------------------------------
// 40: read_file

class ReadFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  // Replies to command 40 for each name, in one conversation.
  std::vector<Reply> upload(const std::vector<string>& names) {
    std::vector<Reply> replies;
    int status = chat([&](peer_link& peer) {
      for (const string& name : names) {
        peer.send_byte(40);
        peer.send_counted(name);
        replies.push_back(receive_reply(peer));
      }
      finish(peer, 6);
    });
    EXPECT_EQ(status, 6);
    return replies;
  }
  temp_folder dir_;
};

// Unlike text_pattern, this one includes 0 bytes (index 0 gives 0), so the upload is shown to pass
// binary data whole.
string pattern(size_t n) {
  string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = (char)(i * 7 + i / 251);
  return s;
}

TEST_F(ReadFile, FilesAndFailuresInOneConversation) {
  string contents = pattern(10000);  // 4096 + 4096 + 1808
  ASSERT_TRUE(write_file(dir_.file("data.bin"), contents));
  ASSERT_TRUE(write_file(dir_.file("empty"), ""));
  ASSERT_TRUE(write_file(dir_.file("crlf.txt"),
                         "a\r\nb\x1a"
                         "c"));
  // The directory, the missing file and the longest name all get code 41 with an empty body, and
  // the conversation goes on after each of them.
  std::vector<Reply> replies =
      upload({dir_.file("data.bin"), dir_.path(), dir_.file("missing"),
              dir_.file("empty"), dir_.file("crlf.txt"),
              string(dir_.file("data.bin")) + string(1, '\0') + "x",
              string(NAME_LIMIT, 'n')});
  struct {
    const char* what;
    string body;
  } const expected[] = {
      {"10000-byte file", contents},
      {"directory", ""},
      {"missing file", ""},
      {"empty file", ""},
      {"binary mode",
       "a\r\nb\x1a"
       "c"},
      {"name cut at its 0 byte", contents},
      {"longest name taken, no such file", ""},
  };
  ASSERT_EQ(replies.size(), std::size(expected));
  for (size_t i = 0; i < replies.size(); ++i) {
    EXPECT_TRUE(replies[i].complete) << expected[i].what;
    EXPECT_EQ(replies[i].code, 41) << expected[i].what;
    EXPECT_EQ(replies[i].count, expected[i].body.size()) << expected[i].what;
    EXPECT_TRUE(replies[i].body == expected[i].body) << expected[i].what;
  }
}

TEST_F(ReadFile, DebugLines) {
  ASSERT_TRUE(write_file(dir_.file("f"), "12345"));
  captured_debug_log log;
  ASSERT_TRUE(log.ok());
  // A name that is not a regular file is logged as such and then reported with FileSize 0.
  upload({dir_.file("f"), dir_.file("missing")});
  string text = log.text();
  const string lines[] = {
      " FileName: " + dir_.file("f") + " ::method=read_file",
      " FileSize: 5 ::method=read_file",
      " FileName: " + dir_.file("missing") + " ::method=read_file",
      " Not a regular file ::method=read_file",
      " FileSize: 0 ::method=read_file"};
  size_t at = 0;
  for (const string& line : lines) {
    size_t found = text.find(line, at);
    ASSERT_NE(found, string::npos) << line << "\nin:\n" << text;
    at = found + 1;
  }
}

TEST_F(ReadFile, FileOf2GiBIsAnsweredAsEmpty) {
  string path = dir_.file("huge");
  ASSERT_TRUE(write_file(path, ""));
  std::error_code ec;
  // 1 << 31 is 2147483648, one more than INT32_MAX. Where no sparse file of that size can be made,
  // the test is skipped.
  std::filesystem::resize_file(path, (uintmax_t)1 << 31, ec);
  if (ec) GTEST_SKIP() << "no sparse 2 GiB file here: " << ec.message();
  captured_debug_log log;
  std::vector<Reply> replies = upload({path});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].code, 41);
  EXPECT_EQ(replies[0].count, 0u);
  EXPECT_NE(log.text().find("File of 2 GiB or more not sent: 2147483648"),
            string::npos);
  EXPECT_NE(log.text().find(" FileSize: 0 ::method=read_file"), string::npos);
}

TEST_F(ReadFile, FileShorterThanMeasuredIsCompletedWithZeros) {
  if (TEST_ON_WINDOWS)
    GTEST_SKIP() << "Windows has no file whose status size exceeds its "
                    "contents";
  // Attribute files of sysfs report 4096 bytes and hold a short text.
  const char* const candidates[] = {
      "/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state",
      "/sys/kernel/profiling"};
  string path, contents;
  for (const char* candidate : candidates) {
    std::error_code ec;
    // The size reported by the file's status is taken separately from the bytes actually read, so
    // the two can be compared.
    uintmax_t size = std::filesystem::file_size(candidate, ec);
    FILE* f = fopen(candidate, "rb");
    if (ec || !f) {
      if (f) fclose(f);
      continue;
    }
    contents = stream_text(f);
    fclose(f);
    // A candidate is used only when its status reports 4096 bytes but it reads as a shorter text
    // that is not empty.
    if (size == 4096 && !contents.empty() && contents.size() < size) {
      path = candidate;
      break;
    }
  }
  if (path.empty()) GTEST_SKIP() << "no sysfs attribute file here";
  // The same path is sent twice: the second reply still arriving whole shows the first reply
  // carried exactly 4096 bytes.
  std::vector<Reply> replies = upload({path, path});
  ASSERT_EQ(replies.size(), 2u);
  for (const Reply& reply : replies) {
    EXPECT_TRUE(reply.complete);
    EXPECT_EQ(reply.count, 4096u);
    // The text read is followed by zeros up to the 4096 bytes announced.
    EXPECT_EQ(reply.body, contents + string(4096 - contents.size(), '\0'));
  }
}

// The name "-" uploads standard input. 8388607 is 8 MiB - 1, the largest input accepted.
TEST_F(ReadFile, StandardInputForDash) {
  struct {
    const char* what;
    string input;
  } const cases[] = {
      {"empty", ""},
      {"one chunk", "hello\n"},
      {"past the first buffer", string(50000, 's')},
      {"8 MiB - 1", string(8388607, 'm')},
  };
  for (const auto& c : cases) {
    scoped_stdin input(c.input);
    ASSERT_TRUE(input.ok());
    std::vector<Reply> replies = upload({"-"});
    ASSERT_EQ(replies.size(), 1u) << c.what;
    EXPECT_TRUE(replies[0].complete) << c.what;
    EXPECT_EQ(replies[0].code, 41) << c.what;
    EXPECT_EQ(replies[0].count, c.input.size()) << c.what;
    EXPECT_TRUE(replies[0].body == c.input) << c.what;
  }
}

TEST(ReadStdin, AddsToTheCounter) {
  scoped_stdin input("12345");
  ASSERT_TRUE(input.ok());
  // The counter starts at 10 and ends at 15, which shows read_stdin adds to it rather than
  // overwriting it.
  uint32_t counter = 10;
  unsigned char* data = read_stdin(&counter);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(counter, 15u);
  EXPECT_EQ(memcmp(data, "12345", 5), 0);
  // free, because read_stdin hands its buffer to the caller.
  free(data);
}

// ---------------------------------------------------------------------------
// Ends of the run, each in a child process.

TEST(CommandLoopDeathTest, ConnectionClosedInsideACommand) {
  auto run = [&] {
    chat([](peer_link& peer) {
      peer.send_byte(10);
      // 5 bytes are announced but only 2 are sent before the peer ends. exit(99) separates a loop
      // that returned from the expected exit with 125.
      peer.send(u32(5) + "ab");
    });
    exit(99);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(125), "QAFNLS119");
}

TEST(CommandLoopDeathTest, LengthNoSoundServerSendsIsABrokenConnection) {
  // After the length comes a valid end command: a client that took the
  // length for a size would go on and end with status 7.
  const struct {
    // 0xFFFFFFFF and 0x80000000 are negative when read as 32-bit signed numbers; NAME_LIMIT + 1 is
    // 131073, one byte over the longest name taken.
    int code;
    uint32_t length;
  } cases[] = {{10, 0xFFFFFFFFu},
               {10, 0x80000000u},
               {11, 0xFFFFFFFFu},
               {30, 0xFFFFFFFFu},
               {40, 0x80000000u},
               // Names longer than any real one.
               {30, NAME_LIMIT + 1},
               {40, NAME_LIMIT + 1},
               {40, 0x7FFFFFFFu}};
  for (const auto& c : cases) {
    auto run = [&] {
      chat([&](peer_link& peer) {
        peer.send_byte(c.code);
        peer.send(u32(c.length));
        finish(peer, 7);
        // The peer stays open until the client closes, so the exit with 125 comes from the length
        // itself and not from a closed connection.
        string rest;
        peer.receive_until_closed(&rest);
      });
      exit(99);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(125), "QAFNLS119")
        << "code " << c.code << ", length " << c.length;
  }
}

// A text announced at nearly 2 GiB of which 10 bytes come: the connection
// breaks, and the memory taken follows what arrived. On POSIX the child's
// address space is held to 64 MiB more than it has, so reserving what was
// announced would end it with "malloc" instead.
TEST(CommandLoopDeathTest, HugeAnnouncedTextThatBreaksOff) {
  for (int code : {10, 11}) {
    auto run = [&] {
      // Exit 98 marks a child that could not set the limit, so it cannot pass as the expected 125.
      if (!limit_address_space_growth(64u << 20)) exit(98);
      chat([&](peer_link& peer) {
        peer.send_byte(code);
        // 0x7FFFFFFC announces 2147483644 bytes, but only 10 follow before the connection ends.
        peer.send(u32(0x7FFFFFFCu) + "0123456789");
      });
      exit(99);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(125), "QAFNLS119")
        << "code " << code;
  }
}

TEST(CommandLoopDeathTest, StandardInputOf8MiBIsTooLarge) {
  auto run = [&] {
    // 8388608 is exactly 8 MiB, one byte past the largest input accepted.
    scoped_stdin input(string(8388608, 'm'));
    if (!input.ok()) exit(98);
    chat([](peer_link& peer) {
      peer.send_byte(40);
      peer.send_counted("-");
      string rest;
      peer.receive_until_closed(&rest);
    });
    exit(99);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(10), "QAFNLS116");
}

TEST(CommandLoopDeathTest, SecretLineWithoutAConsoleIsEmpty) {
  if (TEST_ON_WINDOWS)
    GTEST_SKIP() << "a death test's child on Windows cannot be made without "
                    "a console";
  // Without a controlling terminal the no-echo reader meets end of input at
  // once; standard input, which holds a line, is not read. The peer turns
  // its verdict into the status.
  auto run = [&] {
    // Exit 98 marks a failed setup, so it cannot be confused with the 42 or 43 decided by the
    // peer.
    if (!leave_controlling_terminal()) exit(98);
    scoped_stdin input("typed\n");
    int status = chat([](peer_link& peer) {
      peer.send_byte(13);
      string reply;
      // The expected five bytes are code 14 followed by a 4-byte count of 0: an empty line, even
      // though standard input holds "typed\n".
      bool ok = peer.receive(5, &reply) && reply == string("\x0e\0\0\0\0", 5);
      // The peer's verdict comes back as the loop's status, and the child exits with it, so the
      // check result crosses the process boundary.
      finish(peer, ok ? 42 : 43);
    });
    exit(status);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(42), "");
}

}  // namespace
}  // namespace conversation_test
