// The documents folder of the stored credentials tests, taken over by one
// test. On POSIX it is the Documents folder of a temporary HOME. Windows (and
// Wine) has no variable that moves the shell's folder, so there it is the
// real Documents folder, whose credentials file is put back afterwards.
#ifndef CLI_CREDENTIALS_STORED_CREDENTIALS_TEST_ENV_H_
#define CLI_CREDENTIALS_STORED_CREDENTIALS_TEST_ENV_H_

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "cli/credentials/stored_credentials.h"
#include "common/platform/platform.h"
#include "testing/documents.h"
#include "testing/files.h"

namespace credentials_test {

class CredentialsHome {
 public:
  // "" when the folder is the test's, else why not.
  std::string Open() {
    const std::string why_not = documents_.open();
    if (!why_not.empty()) return why_not;
    char buf[CREDENTIALS_PATH_BYTES];
    if (!getCredentialsFile(buf)) return "no documents folder";
    path_ = buf;
    documents_.keep(path_);
    Clear();
    return "";
  }
  ~CredentialsHome() {
    if (!path_.empty()) Clear();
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
  std::string folder() const { return documents_.folder(); }
  // POSIX: HOME pointing at a regular file, where no documents folder can
  // exist.
  bool BreakDocumentsFolder() { return documents_.break_folder(); }

 private:
  void Clear() {
    remove_tree(temporary());
    remove(path_.c_str());
  }

  scoped_documents documents_;
  std::string path_;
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
