// The user's documents folder, taken over by one test.
#ifndef TESTING_DOCUMENTS_H_
#define TESTING_DOCUMENTS_H_

#include <string>
#include <vector>

#include "testing/environment.h"
#include "testing/files.h"

// On POSIX the Documents folder of a temporary HOME (not made until the test
// or the code under test makes it). Windows has no variable that moves the
// shell's folder, so there it is the real Documents folder, and the files a
// test names with keep() are put back afterwards.
class scoped_documents {
 public:
  scoped_documents() = default;
  ~scoped_documents();
  scoped_documents(const scoped_documents&) = delete;
  scoped_documents& operator=(const scoped_documents&) = delete;

  // Takes the folder over. Returns "" when it is the test's, else why not.
  std::string open();
  // The documents folder: on POSIX worked out from HOME, not from the code
  // under test.
  const std::string& folder() const { return folder_; }
  // folder() + the platform's separator + name.
  std::string file(const std::string& name) const;
  // Remembers the file at path (in the folder) as it is now, or that it is
  // missing, and puts it back so in the destructor.
  void keep(const std::string& path);
  // POSIX: points HOME at a regular file, where no documents folder can
  // exist. Returns false on Windows or when it cannot.
  bool break_folder();

 private:
  struct kept {
    std::string path;
    bool existed;
    std::string bytes;
  };
  temp_folder home_;
  scoped_env env_;
  std::string folder_;
  std::vector<kept> kept_;
};

#endif  // TESTING_DOCUMENTS_H_
