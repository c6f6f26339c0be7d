// The documents folder of the stored credentials tests, taken over by one
// test. On POSIX it is the Documents folder of a temporary HOME. Windows (and
// Wine) has no variable that moves the shell's folder, so there it is the
// real Documents folder, whose credentials file is put back afterwards.
#ifndef CLI_CREDENTIALS_STORED_CREDENTIALS_TEST_ENV_H_
#define CLI_CREDENTIALS_STORED_CREDENTIALS_TEST_ENV_H_

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "cli/credentials/stored_credentials.h"
#include "cli/credentials/test_support.h"
#include "common/platform/platform.h"
#include "common/platform/platform_testing.h"

namespace credentials_test {

class CredentialsHome {
 public:
  // "" when the folder is the test's, else why not.
  std::string Open() {
    if (plat_path_separator == '/') {
      if (!home_.ok()) return "no temporary directory";
      const char* old = getenv("HOME");
      had_home_ = old != nullptr;
      if (had_home_) old_home_ = old;
      home_set_ = true;
      if (!test_set_env("HOME", home_.path().string().c_str()))
        return "cannot set HOME";
    }
    char buf[CREDENTIALS_PATH_BYTES];
    if (!getCredentialsFile(buf)) return "no documents folder";
    path_ = buf;
    had_file_ = read_file(path_, &saved_);
    Clear();
    return "";
  }
  ~CredentialsHome() {
    if (!path_.empty()) {
      Clear();
      if (had_file_) write_file(path_, saved_);
    }
    if (home_set_)
      test_set_env("HOME", had_home_ ? old_home_.c_str() : nullptr);
  }
  CredentialsHome() = default;
  CredentialsHome(const CredentialsHome&) = delete;
  CredentialsHome& operator=(const CredentialsHome&) = delete;

  const std::string& path() const { return path_; }
  // This process's own temporary name beside the file, and that of another
  // process id.
  std::string temporary() const { return temporary_of(plat_process_id()); }
  std::string temporary_of(unsigned long pid) const {
    return path_ + "." + std::to_string(pid) + ".tmp";
  }
  // Where the file belongs: on POSIX worked out from HOME, not from the code
  // under test.
  std::string folder() const {
    if (home_set_) return home_.file("Documents");
    return std::filesystem::path(path_).parent_path().string();
  }
  // POSIX: HOME pointing at a regular file, where no documents folder can
  // exist.
  bool BreakDocumentsFolder() {
    if (!home_set_) return false;
    const std::string file = home_.file("not_a_home");
    return write_file(file, "x") && test_set_env("HOME", file.c_str());
  }

 private:
  void Clear() {
    std::error_code ec;
    std::filesystem::remove_all(temporary(), ec);
    remove(path_.c_str());
  }

  ScopedTempDir home_;
  bool home_set_ = false;
  bool had_home_ = false;
  std::string old_home_;
  std::string path_;
  std::string saved_;
  bool had_file_ = false;
};

}  // namespace credentials_test

// Takes the documents folder over as `home`, or skips the test.
#define OPEN_HOME(home)                                          \
  credentials_test::CredentialsHome home;                        \
  {                                                              \
    const std::string why_not_##home = home.Open();              \
    if (!why_not_##home.empty()) GTEST_SKIP() << why_not_##home; \
  }

#endif  // CLI_CREDENTIALS_STORED_CREDENTIALS_TEST_ENV_H_
