// Temporary folders and whole files for tests, the same on both builds.
#ifndef TESTING_FILES_H_
#define TESTING_FILES_H_

#include <stdio.h>

#include <string>

// A fresh folder, removed with everything in it when the object goes, also
// when a check has failed. Every folder of a process lies in one folder of
// that process, which goes at exit: a death test's child ends in exit()
// called by the code under test, so the destructors of its folders never
// run. ok() is false when the folder could not be made.
class temp_folder {
 public:
  temp_folder();
  ~temp_folder();
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;

  bool ok() const { return !path_.empty(); }
  // The folder's full path, without a separator at the end.
  const std::string& path() const { return path_; }
  // path() + the platform's separator + relative.
  std::string file(const std::string& relative) const;

 private:
  std::string path_;
};

// Writes bytes to path in binary mode, replacing the file and making its
// missing parent folders; on POSIX the file gets exactly the permission bits
// mode (the umask does not apply), on Windows mode is not looked at. Returns
// true when every byte was written and the file closed.
bool write_file(const std::string& path, const std::string& bytes,
                int mode = 0644);

// Replaces *bytes by the whole file. Returns false when it cannot be read.
bool read_file(const std::string& path, std::string* bytes);

// The whole file, or "" when it cannot be read.
std::string file_text(const std::string& path);

// Everything in an open stream from its start (it is flushed and rewound
// first), or what could be read of it.
std::string stream_text(FILE* stream);

// Makes the folder and its missing parents. True when it is a folder then.
bool make_dirs(const std::string& path);

// Removes path and, for a folder, everything below it (on Windows also
// paths longer than 260 characters; on POSIX folders the test made
// unreadable). A missing path counts as removed.
bool remove_tree(const std::string& path);

// Copies a file over whatever is at `to`, keeping its permission bits (on
// Windows, names in the system code page, as fopen takes them). After a
// failure the system's reason is in plat_last_error_text(PLAT_ERROR_SYSTEM)
// on Windows and PLAT_ERROR_C_LIBRARY on POSIX.
bool copy_file(const std::string& from, const std::string& to);

// True when something exists at path (a broken link too).
bool path_exists(const std::string& path);

// Waits up to timeout_ms for something to exist at path (another process
// making it). Returns path_exists(path) at the end.
bool wait_for_path(const std::string& path, int timeout_ms);

#endif  // TESTING_FILES_H_
