// Temporary directories that clean up after themselves, and small file
// helpers for tests. POSIX only (tests are native programs).
#ifndef TESTS_HARNESS_TEMP_DIR_H_
#define TESTS_HARNESS_TEMP_DIR_H_

#include <sys/types.h>

#include <string>

// A fresh directory under $TMPDIR (else /tmp), removed with everything in it
// when the object goes, also when a check has failed. path() is empty when
// the directory could not be made.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string at(const std::string& relative) const;

 private:
  std::string path_;
};

// Each returns 1 on success, 0 on failure.
// Writes bytes to path, replacing it; creates missing parent directories.
[[nodiscard]] int write_file(const std::string& path, const std::string& bytes,
                             mode_t mode = 0644);
// Reads the whole file.
[[nodiscard]] int read_file(const std::string& path, std::string* bytes);
// Creates the directory and its missing parents.
[[nodiscard]] int make_dirs(const std::string& path);
// Removes path and, for a directory, everything below it. A missing path
// counts as removed.
int remove_tree(const std::string& path);
// Copies a file, keeping its permission bits.
[[nodiscard]] int copy_file(const std::string& from, const std::string& to);
// 1 when something exists at path.
[[nodiscard]] int path_exists(const std::string& path);

#endif  // TESTS_HARNESS_TEMP_DIR_H_
