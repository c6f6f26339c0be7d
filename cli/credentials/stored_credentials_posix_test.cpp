// The stored credentials where only POSIX can test them: stores running at
// the same time, stores cut short by a file size limit, permission bits and
// a home that cannot hold a documents folder.
#include "cli/credentials/stored_credentials.h"

#include <stdio.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "cli/credentials/stored_credentials_test_env.h"
#include "testing/debug_log_capture.h"
#include "testing/files.h"
#include "testing/process_posix.h"

namespace {

using credentials_test::hex;
using credentials_test::log_entries;
using credentials_test::NEVER_A_PROCESS;
using credentials_test::read_back;
using credentials_test::ReadBack;

// The file's permission bits, or -1 when it cannot be looked at.
int file_mode(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec) return -1;
  return (int)(status.permissions() & std::filesystem::perms::mask);
}

TEST(StoredCredentials, TemporariesOfLiveStoresAndLinksStay) {
  OPEN_HOME(home);
  // A live process's file: a store running at the same time.
  paused_child live;
  ASSERT_NE(live.id(), 0u);
  const unsigned long ended = ended_process_id();
  ASSERT_GT(ended, 0u);
  const std::string live_file = home.temporary_of(live.id());
  const std::string ended_file = home.temporary_of(ended);
  ASSERT_TRUE(write_file(live_file, "being written"));
  ASSERT_TRUE(write_file(ended_file, "left behind"));
  // Links at an ended store's name and at this run's own name, to a file
  // outside: neither is followed, the file they point to stays as it was.
  temp_folder outside;
  ASSERT_TRUE(outside.ok());
  const std::string target = outside.file("target");
  ASSERT_TRUE(write_file(target, "not the store's"));
  const std::string linked = home.temporary_of(NEVER_A_PROCESS);
  std::error_code ec;
  std::filesystem::create_symlink(target, linked, ec);
  ASSERT_FALSE(ec) << ec.message();
  std::filesystem::create_symlink(target, home.temporary(), ec);
  ASSERT_FALSE(ec) << ec.message();

  createPropFile("bob", "pw");

  std::string bytes;
  EXPECT_TRUE(read_file(live_file, &bytes));
  EXPECT_EQ(bytes, "being written");
  EXPECT_FALSE(std::filesystem::exists(ended_file));
  EXPECT_TRUE(std::filesystem::is_symlink(linked));
  EXPECT_FALSE(std::filesystem::exists(home.temporary()));
  EXPECT_FALSE(std::filesystem::is_symlink(home.temporary()));
  ASSERT_TRUE(read_file(target, &bytes));
  EXPECT_EQ(bytes, "not the store's");
  EXPECT_FALSE(std::filesystem::is_symlink(home.path()));
  EXPECT_EQ(read_back().user, "bob");
  remove(live_file.c_str());
  remove(linked.c_str());
}

// A store that cannot write its file whole, here cut short by a file size
// limit in a child process, keeps the old file byte for byte and leaves no
// temporary, whichever byte the limit falls on.
TEST(StoredCredentials, StoreCutAtAnyByteKeepsTheOldFile) {
  OPEN_HOME(home);
  createPropFile("old", "old password");
  std::string before;
  ASSERT_TRUE(read_file(home.path(), &before));
  const std::string user(300, 'u');
  const std::string password(200, 'p');
  const size_t whole = 16 + user.size() + password.size() / 8 * 8 + 16;
  for (size_t limit = 0; limit < whole; limit += 37) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    unsigned long child = 0;
    const int status = run_with_file_size_limit(
        limit,
        [&]() {
          createPropFile(user.c_str(), password.c_str());
          return 0;
        },
        &child);
    ASSERT_EQ(status, 0);
    std::string after;
    ASSERT_TRUE(read_file(home.path(), &after));
    EXPECT_EQ(hex(after), hex(before));
    EXPECT_FALSE(
        std::filesystem::exists(home.temporary_of(child)));
  }
}

TEST(StoredCredentials, WriteCutShortKeepsTheOldFile) {
  OPEN_HOME(home);
  createPropFile("old", "old password");
  std::string before;
  ASSERT_TRUE(read_file(home.path(), &before));
  // A file size limit makes the write of the new file stop after a few
  // bytes; it binds root too. The signal it raises is ignored, so the write
  // fails instead.
  scoped_file_size_limit small(10);
  ASSERT_TRUE(small.ok());
  createPropFile("new user", "new password");
  ASSERT_TRUE(small.end());

  std::string after;
  ASSERT_TRUE(read_file(home.path(), &after));
  EXPECT_EQ(hex(after), hex(before));
  EXPECT_FALSE(std::filesystem::exists(home.temporary()));
}

TEST(StoredCredentials, FileIsTheOwnersOnly) {
  OPEN_HOME(home);
  const unsigned old_mask = set_file_mode_mask(0);
  createPropFile("bob", "pw");
  EXPECT_EQ(file_mode(home.path()), 0600);
  // An older file open to everyone, and a stale temporary one.
  std::error_code ec;
  std::filesystem::permissions(home.path(), std::filesystem::perms(0644), ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(write_file(home.temporary(), "stale"));
  std::filesystem::permissions(home.temporary(), std::filesystem::perms(0666),
                               ec);
  ASSERT_FALSE(ec) << ec.message();
  createPropFile("ann", "pw2");
  EXPECT_EQ(file_mode(home.path()), 0600);
  set_file_mode_mask(old_mask);
  EXPECT_EQ(read_back().user, "ann");
}

TEST(StoredCredentials, NoDocumentsFolder) {
  OPEN_HOME(home);
  ASSERT_TRUE(home.BreakDocumentsFolder());
  captured_debug_log log;
  ASSERT_TRUE(log.ok());
  createPropFile("bob", "pw");
  ReadBack r = read_back();
  removeCredentialsFile();
  EXPECT_FALSE(r.has_user);
  EXPECT_FALSE(r.has_password);
  EXPECT_EQ(
      log_entries(log.text()),
      std::vector<std::string>({
          "Attempting the creation of CLICredentials.prop "
          "::method=createPropFile",
          "Unable to obtain path to CLICredentials.prop "
          "::method=createPropFile",
          "Unable to arrive at the path for the prop file... returning NULL "
          "::method=getuserfrompropfile",
          "Unable to arrive at the path for the prop file... returning NULL "
          "::method=getpasswordfrompropfile",
      }));
}

}  // namespace
