// The contract of the platform layer, run against whichever implementation
// the build linked: natively and under Wine.
#include "common/platform/platform.h"

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/environment.h"
#include "testing/files.h"
#include "testing/loopback.h"
#include "testing/settings.h"

namespace {

namespace fs = std::filesystem;

// Checks the platform layer's plat_ functions against their contract using GoogleTest. Each test
// calls them on files in a temporary folder, the environment, the settings store or a loopback TCP
// pair, and compares the result with what std::filesystem or the test helpers see. Most calls
// return 1 on success and 0 on failure. With a caller's buffer they succeed at exactly the length
// plus one byte and refuse the bare length. The Loopback fixture builds a connected pair before
// each socket test, and TearDown closes whatever is still open. The receiver class drains the
// server side on its own thread while plat_send_file writes, so large sends are read as they
// arrive.
TEST(ExecutablePath, NamesThisTestProgram) {
  char path[4096];
  ASSERT_EQ(plat_executable_path(path, sizeof path), 1);
  std::string p = path;
  // Both separators are searched for, so the check works with '/' natively and '\\' under Wine.
  size_t sep = p.find_last_of("/\\");
  ASSERT_NE(sep, std::string::npos) << p;
  // Only the start of the last component is compared, so a suffix such as ".exe" still matches.
  EXPECT_EQ(p.compare(sep + 1, strlen("platform_test"), "platform_test"), 0)
      << p;
}

// Exactly the path length plus one byte for the terminator must succeed, and one byte less must
// fail.
TEST(ExecutablePath, RefusesABufferTooSmall) {
  char path[4096];
  ASSERT_EQ(plat_executable_path(path, sizeof path), 1);
  size_t len = strlen(path);
  char exact[4096];
  EXPECT_EQ(plat_executable_path(exact, len + 1), 1);
  EXPECT_STREQ(exact, path);
  char cut[4096];
  // Filling the buffer with 'x' lets the next check prove that a refused call leaves an empty
  // string rather than old or partial bytes.
  memset(cut, 'x', sizeof cut);
  EXPECT_EQ(plat_executable_path(cut, len), 0);
  EXPECT_STREQ(cut, "");
  // A capacity of zero has no room even for the terminator, so it must fail; the buffer is not
  // inspected because nothing may be written.
  EXPECT_EQ(plat_executable_path(cut, 0), 0);
}

TEST(PathSeparator, IsTheOneInTheExecutablePath) {
  char path[4096];
  ASSERT_EQ(plat_executable_path(path, sizeof path), 1);
  // Whatever plat_path_separator holds must appear in a real absolute path of this platform.
  EXPECT_NE(strchr(path, plat_path_separator), nullptr) << path;
}

TEST(FileChecks, TellFilesFromFoldersAndMissingPaths) {
  temp_folder tmp;
  write_file(tmp.file("five"), "12345");
  write_file(tmp.file("empty"), "");
  fs::create_directory(tmp.file("folder"));
  // A folder gives exists 0, so plat_file_exists answers for regular files only. A size of -1
  // means the call must leave or set the size at -1.
  struct {
    const char* what;
    std::string path;
    int exists;
    int regular;
    int64_t size;
  } cases[] = {
      {"file of five bytes", tmp.file("five"), 1, 1, 5},
      {"empty file", tmp.file("empty"), 1, 1, 0},
      {"folder", tmp.file("folder"), 0, 0, -1},
      {"missing file", tmp.file("missing"), 0, 0, -1},
      {"file in a missing folder", tmp.file("missing/five"), 0, 0, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat_file_exists(c.path.c_str()), c.exists) << c.what;
    // Starting at -1 makes a failed call that writes nothing match the expected -1.
    int64_t size = -1;
    EXPECT_EQ(plat_regular_file(c.path.c_str(), &size), c.regular) << c.what;
    EXPECT_EQ(size, c.size) << c.what;
    // A null size pointer must be accepted and give the same answer.
    EXPECT_EQ(plat_regular_file(c.path.c_str(), nullptr), c.regular) << c.what;
  }
}

TEST(PrivateFile, ReplacesTheOldFileWholeAndLeavesNoTemporary) {
  temp_folder tmp;
  const std::string path = tmp.file("private");
  const std::string temporary = tmp.file("private.1.tmp");
  // The explicit length 24 keeps the inner zero byte and the literal's final zero as content, so
  // the call must write by size and not as a C string.
  const std::string first("first\0with a zero byte\n", 24);
  // No file yet, then one over it, then a shorter one and an empty one.
  const std::string CONTENTS[] = {first, "2nd", ""};
  // The order matters: the first write creates the file, and the shorter "2nd" would show a
  // leftover tail of the first if the old file were not replaced whole.
  for (const std::string& content : CONTENTS) {
    SCOPED_TRACE(content.size());
    ASSERT_EQ(plat_replace_private_file(path.c_str(), temporary.c_str(),
                                        content.data(), content.size()),
              1);
    EXPECT_EQ(file_text(path), content);
    EXPECT_FALSE(fs::exists(temporary));
  }
}

// Anything already at the temporary name makes the call fail and is left
// as it was; so is the file at path.
TEST(PrivateFile, SomethingAtTheTemporaryNameFailsTheCall) {
  temp_folder tmp;
  const std::string path = tmp.file("private");
  const std::string temporary = tmp.file("private.1.tmp");
  write_file(path, "old");
  write_file(temporary, "another run's");
  EXPECT_EQ(plat_replace_private_file(path.c_str(), temporary.c_str(), "x", 1),
            0);
  EXPECT_EQ(file_text(path), "old");
  EXPECT_EQ(file_text(temporary), "another run's");
  // The second round puts a folder at the temporary name instead of a file.
  fs::remove(temporary);
  fs::create_directory(temporary);
  EXPECT_EQ(plat_replace_private_file(path.c_str(), temporary.c_str(), "x", 1),
            0);
  EXPECT_TRUE(fs::is_directory(temporary));
  EXPECT_EQ(file_text(path), "old");
}

TEST(PrivateFile, NothingMovesWhenThePathCannotBeReplaced) {
  temp_folder tmp;
  // A folder at path: the rename fails, the folder stays, no temporary.
  fs::create_directory(tmp.file("folder"));
  write_file(tmp.file("folder/inside"), "x");
  // The temporary name sits next to the folder, so a failure cannot be blamed on a missing parent
  // folder.
  const std::string temporary = tmp.file("folder.1.tmp");
  EXPECT_EQ(plat_replace_private_file(tmp.file("folder").c_str(),
                                      temporary.c_str(), "x", 1),
            0);
  EXPECT_TRUE(fs::is_directory(tmp.file("folder")));
  EXPECT_FALSE(fs::exists(temporary));
  // A missing folder: nothing is created.
  EXPECT_EQ(
      plat_replace_private_file(tmp.file("missing/x").c_str(),
                                tmp.file("missing/x.1.tmp").c_str(), "x", 1),
      0);
  // The call must not create the missing parent folder to make room for the temporary.
  EXPECT_FALSE(fs::exists(tmp.file("missing")));
}

TEST(SmallFile, ReadsWholeFilesThatFitAndNothingElse) {
  temp_folder tmp;
  // Ten bytes with a zero at index 4, so a read that stops at a zero would come up short.
  write_file(tmp.file("ten"), std::string("0123\00056789", 10));
  write_file(tmp.file("empty"), "");
  fs::create_directory(tmp.file("folder"));
  struct {
    const char* what;
    std::string path;
    size_t cap;
    int result;
    int64_t size;  // -1: not read; above cap: too large
  } cases[] = {
      {"exact fit", tmp.file("ten"), 10, 1, 10},
      {"room to spare", tmp.file("ten"), 64, 1, 10},
      {"one byte short", tmp.file("ten"), 9, 0, 10},
      {"empty file", tmp.file("empty"), 4, 1, 0},
      {"missing file", tmp.file("missing"), 4, 0, -1},
      {"folder", tmp.file("folder"), 4, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A guard byte behind the buffer must stay as it is.
    std::string buf(c.cap + 1, 'Z');
    // 12345 is a value no case expects, so a call that never touches the size is caught.
    int64_t size = 12345;
    EXPECT_EQ(plat_read_small_file(c.path.c_str(), &buf[0], c.cap, &size),
              c.result);
    // For "one byte short" the cap is 9, and the reported size only has to exceed 9; it need not
    // equal the real 10.
    EXPECT_EQ(c.size > (int64_t)c.cap ? size > (int64_t)c.cap : size == c.size,
              true)
        << size;
    EXPECT_EQ(buf.back(), 'Z');
    if (c.result == 1) {
      // The bytes read are compared by the returned size, which also covers the embedded zero.
      EXPECT_EQ(buf.substr(0, (size_t)size), file_text(c.path));
    }
  }
}

TEST(EndedProcessFiles, OnlyFilesOfEndedProcessesGo) {
  temp_folder tmp;
  const std::string prefix = tmp.file("state.");
  // The file carrying this process's own id belongs to a live process and must survive.
  const std::string mine = prefix + std::to_string(plat_process_id()) + ".tmp";
  // No system hands out this process id: above the largest on Linux, and not
  // a multiple of 4 as the ids of Windows are.
  const std::string ended = prefix + "2000000001.tmp";
  // Each of these breaks the pattern of prefix, decimal id, then suffix, by a non-digit, an empty
  // id, an extra ending, or another prefix.
  const std::string other_names[] = {prefix + "12x.tmp", prefix + ".tmp",
                                     prefix + "2000000001.tmp.bak",
                                     tmp.file("other.2000000001.tmp")};
  write_file(mine, "live");
  write_file(ended, "dead");
  for (const std::string& name : other_names) write_file(name, "other");
  // A folder whose name matches with an unused id must not be removed, because only files go.
  fs::create_directory(prefix + "2000000003.tmp");
  // The call returns 1 when something was removed.
  EXPECT_EQ(plat_remove_files_of_ended_processes(prefix.c_str(), ".tmp"), 1);
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_EQ(file_text(mine), "live");
  for (const std::string& name : other_names)
    EXPECT_TRUE(fs::exists(name)) << name;
  EXPECT_TRUE(fs::is_directory(prefix + "2000000003.tmp"));
  // The second pass finds nothing left to remove and returns 0.
  EXPECT_EQ(plat_remove_files_of_ended_processes(prefix.c_str(), ".tmp"), 0);
  // A prefix inside a missing folder gives -1, which is kept apart from "nothing to remove".
  EXPECT_EQ(plat_remove_files_of_ended_processes(
                tmp.file("missing/state.").c_str(), ".tmp"),
            -1);
}

TEST(FileChecks, SizeBeyondFourGigabytes) {
  temp_folder tmp;
  std::string path = tmp.file("big");
  write_file(path, "");
  // 5 GiB plus 3 is 5368709123 bytes, past what 32 bits can hold, so a size truncated anywhere
  // along the way would differ.
  const uintmax_t big = (uintmax_t{5} << 30) + 3;
  std::error_code ec;
  // resize_file extends the file without writing data; where the filesystem cannot do that, the
  // test is skipped rather than failed.
  fs::resize_file(path, big, ec);
  if (ec) GTEST_SKIP() << "cannot make a sparse 5 GiB file: " << ec.message();
  int64_t size = 0;
  ASSERT_EQ(plat_regular_file(path.c_str(), &size), 1);
  EXPECT_EQ(size, (int64_t)big);
}

TEST(CurrentDirectory, IsTheProcessWorkingFolder) {
  char buf[4096];
  ASSERT_EQ(plat_current_directory(buf, sizeof buf), 1);
  std::error_code ec;
  // Comparing as fs::path values rather than as raw strings lets both sides be matched the way
  // std::filesystem compares paths.
  EXPECT_EQ(fs::path(buf), fs::current_path(ec));
  size_t len = strlen(buf);
  char exact[4096];
  EXPECT_EQ(plat_current_directory(exact, len + 1), 1);
  EXPECT_STREQ(exact, buf);
  // The bare length without room for the terminator must be refused.
  EXPECT_EQ(plat_current_directory(exact, len), 0);
  EXPECT_EQ(plat_current_directory(exact, 0), 0);
}

// Counts entries equal to the whole "NAME=value" text, so a test can tell absence, one entry and
// duplicates apart.
int count_entries(const char* entry) {
  int n = 0;
  // plat_environment is called afresh on each count, so the array reflects changes made since the
  // last call; the walk relies on the array ending with a null pointer.
  for (char** e = plat_environment(); *e != nullptr; e++) {
    if (strcmp(*e, entry) == 0) n++;
  }
  return n;
}

TEST(Environment, FollowsChangesToTheEnvironment) {
  ASSERT_NE(plat_environment(), nullptr);
  // A value that holds '=' signs must come back unchanged after the first '=' that ends the name.
  ASSERT_TRUE(set_env("PLATFORM_TEST_VARIABLE", "a value=with sign"));
  EXPECT_EQ(count_entries("PLATFORM_TEST_VARIABLE=a value=with sign"), 1);
  // A null value removes the variable, and its entry must then be gone.
  ASSERT_TRUE(set_env("PLATFORM_TEST_VARIABLE", nullptr));
  EXPECT_EQ(count_entries("PLATFORM_TEST_VARIABLE=a value=with sign"), 0);
}

TEST(DocumentsFolder, IsAFolderAndRefusesASmallBuffer) {
  // POSIX takes the folder below HOME; keep it away from the real one.
  temp_folder home;
  scoped_env env;
  ASSERT_TRUE(env.set("HOME", home.path().c_str()));
  char buf[4096];
  ASSERT_EQ(plat_documents_folder(buf, sizeof buf), 1);
  std::error_code ec;
  // The error_code overload keeps a bad path from throwing, so the failure shows in the message
  // instead.
  EXPECT_TRUE(fs::is_directory(buf, ec)) << buf;
  size_t len = strlen(buf);
  char again[4096];
  EXPECT_EQ(plat_documents_folder(again, len + 1), 1);
  EXPECT_STREQ(again, buf);
  // One byte short of the terminator must be refused.
  EXPECT_EQ(plat_documents_folder(again, len), 0);
}

TEST(Settings, ReadsTextValuesThatFitTheirBuffers) {
  scoped_settings settings;
  ASSERT_TRUE(settings.ready()) << settings.reason();
  // 255 characters plus a terminator fill 256 bytes, while 256 characters cannot fit in 256.
  const std::string longest(255, 'v');
  const std::string too_long(256, 'v');
  ASSERT_EQ(settings.set("PlatformTestPath", "/opt/ostrel/velmar/"), 1);
  ASSERT_EQ(settings.set("PlatformTestSigns", "a=b=c"), 1);
  ASSERT_EQ(settings.set("PlatformTestEmpty", ""), 1);
  ASSERT_EQ(settings.set("PlatformTestLongest", longest.c_str()), 1);
  ASSERT_EQ(settings.set("PlatformTestTooLong", too_long.c_str()), 1);
  // Text stored without a terminator still reads as text, as far as the 256
  // bytes leave room for one.
  ASSERT_EQ(settings.set_bytes("PlatformTestBare", 1, longest.data(), 255), 1);
  ASSERT_EQ(
      settings.set_bytes("PlatformTestBareTooLong", 1, too_long.data(), 256),
      1);
  // The key exists once values have been stored in it.
  EXPECT_EQ(plat_registry_key_exists(), 1);
  struct {
    const char* name;
    size_t cap;
    int read;
    std::string value;
  } cases[] = {
      {"PlatformTestPath", 256, 1, "/opt/ostrel/velmar/"},
      {"PlatformTestSigns", 256, 1, "a=b=c"},
      {"PlatformTestEmpty", 256, 1, ""},
      {"PlatformTestLongest", 256, 1, longest},
      {"PlatformTestTooLong", 1024, 0, ""},
      {"PlatformTestBare", 256, 1, longest},
      {"PlatformTestBareTooLong", 1024, 0, ""},
      {"PlatformTestAbsent", 256, 0, ""},
      {"PlatformTestPath", 20, 1, "/opt/ostrel/velmar/"},
      {"PlatformTestPath", 19, 0, ""},
      {"PlatformTestLongest", 255, 0, ""},
  };
  for (const auto& c : cases) {
    char buf[4096];
    // Filling with 'x' lets the guard check below see any byte written at buf[cap].
    memset(buf, 'x', sizeof buf);
    std::string what = std::string(c.name) + " cap " + std::to_string(c.cap);
    EXPECT_EQ(plat_read_registry_string(c.name, buf, c.cap), c.read) << what;
    if (c.read) {
      // The value is compared only after a successful read, because a refused read promises
      // nothing about the buffer's contents.
      EXPECT_EQ(std::string(buf), c.value) << what;
    }
    // Nothing is written past the buffer offered.
    EXPECT_EQ(buf[c.cap], 'x') << what;
  }
}

TEST(Settings, AMissingKeyHasNoValues) {
  scoped_settings settings;
  ASSERT_TRUE(settings.ready()) << settings.reason();
  ASSERT_EQ(settings.set("PlatformTestPath", "/opt/"), 1);
  // remove_key refuses a key that existed before the test, and then there is no missing key to
  // test.
  if (!settings.remove_key()) {
    GTEST_SKIP() << "the settings key existed before the test";
  }
  EXPECT_EQ(plat_registry_key_exists(), 0);
  char buf[256];
  // With no key, a value stored earlier must not be found.
  EXPECT_EQ(plat_read_registry_string("PlatformTestPath", buf, sizeof buf), 0);
}

TEST(Account, NameAndDomainFitOrAreRefused) {
  char name[500];
  char domain[1000];
  // The lengths go in as capacities and come back as the string lengths without the terminator, as
  // the checks below require.
  size_t name_len = sizeof name;
  size_t domain_len = sizeof domain;
  ASSERT_EQ(plat_account_name_and_domain(name, &name_len, domain, &domain_len),
            1);
  EXPECT_GT(name_len, 0u);
  EXPECT_EQ(name_len, strlen(name));
  EXPECT_GT(domain_len, 0u);
  EXPECT_EQ(domain_len, strlen(domain));

  // The exact fit is the length plus one for the terminator, for both buffers.
  size_t exact_name = name_len + 1;
  size_t exact_domain = domain_len + 1;
  char name2[500];
  char domain2[1000];
  EXPECT_EQ(
      plat_account_name_and_domain(name2, &exact_name, domain2, &exact_domain),
      1);
  EXPECT_STREQ(name2, name);
  EXPECT_STREQ(domain2, domain);

  // A name buffer one byte short fails the whole call even though the domain fits.
  size_t short_name = name_len;
  size_t roomy_domain = sizeof domain2;
  EXPECT_EQ(
      plat_account_name_and_domain(name2, &short_name, domain2, &roomy_domain),
      0);
  // The reverse case: the name fits and a domain buffer one byte short fails the call.
  size_t roomy_name = sizeof name2;
  size_t short_domain = domain_len;
  EXPECT_EQ(
      plat_account_name_and_domain(name2, &roomy_name, domain2, &short_domain),
      0);
}

// A connected pair: the client side made by the platform layer, the server
// side accepted by the test.
class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    // Startup comes before any socket is made, since the Windows socket layer needs it.
    ASSERT_EQ(plat_socket_startup(), 1);
    int port = 0;
    ASSERT_EQ(test_listen_loopback(&listener_, &port), 1);
    client_ = plat_tcp_socket();
    ASSERT_NE(client_, PLAT_NO_SOCKET);
    // The receive limit is set before any plat_recv, so a missing reply fails the test instead of
    // hanging it.
    ASSERT_EQ(test_limit_receive_wait(client_), 1);
    ASSERT_EQ(plat_connect_loopback(client_, port), 1);
    // The accept comes after the connect and waits at most TEST_WAIT_MS for it.
    server_ = test_accept(listener_);
    ASSERT_NE(server_, PLAT_NO_SOCKET);
  }
  void TearDown() override {
    // Only sockets still open are closed; tests that close the server side themselves set server_
    // to PLAT_NO_SOCKET first.
    if (client_ != PLAT_NO_SOCKET) plat_close_socket(client_);
    if (server_ != PLAT_NO_SOCKET) test_close(server_);
    if (listener_ != PLAT_NO_SOCKET) test_close(listener_);
  }

  // Starting at PLAT_NO_SOCKET means a SetUp that stops early leaves TearDown closing only what
  // was made.
  plat_socket listener_ = PLAT_NO_SOCKET;
  plat_socket client_ = PLAT_NO_SOCKET;
  plat_socket server_ = PLAT_NO_SOCKET;
};

TEST_F(Loopback, CarriesBytesBothWaysUntilThePeerCloses) {
  ASSERT_EQ(plat_send(client_, "hello", 5), 5);
  char got[16] = {};
  long n = 0;
  // TCP may deliver the five bytes in pieces, so the loop reads until all five have arrived.
  while (n < 5) {
    // The room passed to test_recv leaves the last byte of got at zero, so EXPECT_STREQ sees a
    // terminated string.
    long r = test_recv(server_, got + n, sizeof got - 1 - n);
    ASSERT_GT(r, 0);
    n += r;
  }
  EXPECT_STREQ(got, "hello");

  ASSERT_EQ(test_send_all(server_, "world!", 6), 1);
  std::string reply;
  char part[4];
  while (reply.size() < 6) {
    // Asking for 3 bytes at a time checks that plat_recv never returns more than it was asked for.
    long r = plat_recv(client_, part, 3);
    ASSERT_GT(r, 0);
    ASSERT_LE(r, 3);
    reply.append(part, (size_t)r);
  }
  EXPECT_EQ(reply, "world!");

  test_close(server_);
  server_ = PLAT_NO_SOCKET;
  // After an orderly close by the peer, the client's receive reports end of stream as 0.
  EXPECT_EQ(plat_recv(client_, part, sizeof part), 0);
}

TEST_F(Loopback, SendToAResetPeerFailsWithoutASignal) {
  test_close_with_reset(server_);
  server_ = PLAT_NO_SOCKET;
  char byte;
  // The receive returns once the reset has arrived.
  EXPECT_LE(plat_recv(client_, &byte, 1), 0);
  long sent = 0;
  // The first sends may still succeed, so the loop tries up to 100 times and stops at the first
  // negative result.
  for (int i = 0; i < 100 && sent >= 0; i++) sent = plat_send(client_, "x", 1);
  // The send must come back -1; a SIGPIPE would end the whole test program instead.
  EXPECT_EQ(sent, -1);
}

// count bytes of a pattern that no shift of itself repeats within 256 KiB.
std::string file_bytes(size_t count) {
  // Each byte is the top 8 bits of a 32-bit xorshift state (shifts 13, 17, 5), so bytes sent from
  // a wrong offset do not compare equal.
  std::string bytes(count, '\0');
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = (char)(x >> 24);
  }
  return bytes;
}

// Everything the server side receives until count bytes have come or the
// client closes, received on a thread while the test sends.
class receiver {
 public:
  // The thread starts in the constructor, so the reading goes on while the test calls
  // plat_send_file.
  receiver(plat_socket s, size_t count)
      : thread_([this, s, count] {
          char part[65536];
          // The loop stops once count bytes have arrived, or on end of stream, error or time-out,
          // when test_recv returns 0 or -1.
          while (got_.size() < count) {
            long n = test_recv(s, part, sizeof part);
            if (n <= 0) break;
            got_.append(part, (size_t)n);
          }
        }) {}
  // This must be called before the object is destroyed, because destroying a std::thread that is
  // still joinable calls std::terminate.
  const std::string& wait() {
    thread_.join();
    return got_;
  }

 private:
  // got_ is declared before thread_, so it is built before the thread can append to it.
  std::string got_;
  std::thread thread_;
};

// Opens the file unbuffered, as plat_send_file wants it.
FILE* open_unbuffered(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  // With _IONBF, no stdio buffer holds bytes read ahead of the position that fseek sets.
  if (f != nullptr) setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

TEST_F(Loopback, SendFileSendsTheHeadAndTheFileFromItsPosition) {
  temp_folder folder;
  const std::string bytes = file_bytes(300000);
  ASSERT_TRUE(write_file(folder.file("f"), bytes));
  FILE* f = open_unbuffered(folder.file("f"));
  ASSERT_NE(f, nullptr);
  // From an offset, fewer bytes than the file has after it: several pieces.
  ASSERT_EQ(fseek(f, 1000, SEEK_SET), 0);
  receiver server(server_, 5 + 200000);
  // The return value counts file bytes only, not the five head bytes.
  EXPECT_EQ(plat_send_file(client_, "HEAD!", 5, f, 200000), 200000);
  // The server must see the head followed by exactly the file bytes from offset 1000.
  EXPECT_TRUE(server.wait() == "HEAD!" + bytes.substr(1000, 200000));
  fclose(f);
}

TEST_F(Loopback, SendFileStopsWhereTheFileEnds) {
  temp_folder folder;
  const std::string bytes = file_bytes(70000);
  ASSERT_TRUE(write_file(folder.file("f"), bytes));
  ASSERT_TRUE(write_file(folder.file("empty"), ""));
  FILE* f = open_unbuffered(folder.file("f"));
  FILE* empty = open_unbuffered(folder.file("empty"));
  ASSERT_NE(f, nullptr);
  ASSERT_NE(empty, nullptr);
  // The server expects 70007 bytes in all: "abc", the whole file, then "tail".
  receiver server(server_, 3 + 70000 + 4);
  // Asking for 100000 bytes from a 70000-byte file sends 70000 and reports 70000.
  EXPECT_EQ(plat_send_file(client_, "abc", 3, f, 100000), 70000);
  // Nothing left, and an empty file: the head alone goes.
  ASSERT_EQ(fseek(f, 0, SEEK_END), 0);
  // With the position at the end and an empty head, the call sends nothing and returns 0.
  EXPECT_EQ(plat_send_file(client_, "", 0, f, 10), 0);
  // An empty file still lets the head go, and the call returns 0 file bytes.
  EXPECT_EQ(plat_send_file(client_, "tail", 4, empty, 10), 0);
  EXPECT_TRUE(server.wait() == "abc" + bytes + "tail");
  fclose(f);
  fclose(empty);
}

TEST_F(Loopback, SendFileToAResetPeerFailsWithoutASignal) {
  temp_folder folder;
  // Four MiB of file data gives each call enough bytes to run into the reset.
  const std::string bytes = file_bytes(4 << 20);
  ASSERT_TRUE(write_file(folder.file("f"), bytes));
  FILE* f = open_unbuffered(folder.file("f"));
  ASSERT_NE(f, nullptr);
  test_close_with_reset(server_);
  server_ = PLAT_NO_SOCKET;
  char byte;
  EXPECT_LE(plat_recv(client_, &byte, 1), 0);  // the reset has arrived
  // Past the first failure too: on Linux the reset is reported once, and
  // the sends after it fail with EPIPE, which raises SIGPIPE unless held.
  int64_t sent = 0;
  for (int i = 0; i < 10; i++) {
    // Each round rewinds, so every call has the whole file to send.
    ASSERT_EQ(fseek(f, 0, SEEK_SET), 0);
    sent = plat_send_file(client_, "", 0, f, bytes.size());
  }
  // Only the last of the ten calls is checked, and it must have failed with -1.
  EXPECT_EQ(sent, -1);
  fclose(f);
}

TEST(Sockets, ConnectToAClosedPortFails) {
  ASSERT_EQ(plat_socket_startup(), 1);
  plat_socket listener;
  int port = 0;
  ASSERT_EQ(test_listen_loopback(&listener, &port), 1);
  // Closing the listener leaves a loopback port that no longer accepts, so the connect is refused.
  test_close(listener);
  plat_socket s = plat_tcp_socket();
  ASSERT_NE(s, PLAT_NO_SOCKET);
  EXPECT_EQ(plat_connect_loopback(s, port), 0);
  // The reason in the system's words, with its number: ECONNREFUSED (111)
  // on Linux, WSAECONNREFUSED (10061) on Windows.
  char reason[PLAT_ERROR_TEXT_BYTES];
  plat_last_error_text(PLAT_ERROR_SYSTEM, reason, sizeof reason);
#ifdef _WIN32
  EXPECT_NE(strstr(reason, "(error 10061)"), nullptr) << reason;
#else
  // On Linux the whole text is checked, both the wording and the errno in brackets.
  EXPECT_STREQ(reason, "Connection refused (errno 111)");
#endif
  plat_close_socket(s);
}

TEST(ErrorText, CutsToTheBufferAndWordsCLibraryFailures) {
  FILE* f = fopen("no such folder/no such file", "rb");
  ASSERT_EQ(f, nullptr);
  char reason[PLAT_ERROR_TEXT_BYTES];
  plat_last_error_text(PLAT_ERROR_C_LIBRARY, reason, sizeof reason);
  // errno 2 is ENOENT, and the text carries both the wording and the number.
  EXPECT_STREQ(reason, "No such file or directory (errno 2)");
  char small[8];
  plat_last_error_text(PLAT_ERROR_C_LIBRARY, small, sizeof small);
  // Eight bytes hold seven characters and a terminator, so the text is cut to "No such".
  EXPECT_STREQ(small, "No such");
}

TEST(Sockets, PortBeyondSixteenBitsIsRefusedNotCut) {
  ASSERT_EQ(plat_socket_startup(), 1);
  plat_socket listener;
  int port = 0;
  ASSERT_EQ(test_listen_loopback(&listener, &port), 1);
  plat_socket s = plat_tcp_socket();
  ASSERT_NE(s, PLAT_NO_SOCKET);
  // Cut to 16 bits, 65536 + port would reach the listener.
  EXPECT_EQ(plat_connect_loopback(s, 65536 + port), 0);
  // A negative port is refused as well.
  EXPECT_EQ(plat_connect_loopback(s, -1), 0);
  plat_close_socket(s);
  test_close(listener);
}

}  // namespace
