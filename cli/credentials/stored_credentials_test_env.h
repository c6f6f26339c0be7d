// What the stored credentials tests share: the documents folder taken over
// by one test (testing/documents.h: on POSIX that of a temporary HOME, on
// Windows the real one, whose credentials file is put back afterwards), the
// reading side and the debug log's entries.
#ifndef CLI_CREDENTIALS_STORED_CREDENTIALS_TEST_ENV_H_
#define CLI_CREDENTIALS_STORED_CREDENTIALS_TEST_ENV_H_

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/credentials/stored_credentials.h"
#include "common/platform/platform.h"
#include "testing/documents.h"
#include "testing/files.h"

namespace credentials_test {

// A process id no system hands out: above Linux's largest, and not a
// multiple of 4 as Windows' are.
constexpr unsigned long NEVER_A_PROCESS = 2000000001;

// What the reading side gets back: user name and password, or null.
struct ReadBack {
  bool has_user = false;
  bool has_password = false;
  std::string user;
  std::string password;
};

inline ReadBack read_back() {
  ReadBack r;
  char user[CREDENTIAL_BYTES];
  char password[CREDENTIAL_BYTES];
  r.has_user = getuserfrompropfile(user, sizeof user) == user;
  if (r.has_user) r.user = user;
  r.has_password =
      getpasswordfrompropfile(password, sizeof password) == password;
  if (r.has_password) r.password = password;
  return r;
}

// The log's lines as "message ::method=name", without the time stamp in
// front (ctime's 24 characters and a blank) and the logger name behind.
inline std::vector<std::string> log_entries(const std::string& text) {
  std::vector<std::string> entries;
  const std::string tail = " ::loggername=tarvo";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.size() >= 25 + tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      line = line.substr(25, line.size() - 25 - tail.size());
    entries.push_back(line);
    start = end + 1;
  }
  return entries;
}

inline std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}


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
