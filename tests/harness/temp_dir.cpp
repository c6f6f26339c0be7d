/*
 * Makes a private temporary directory per test that is removed with its contents on destruction,
 * plus file helpers returning 1 or 0. write_file makes parent directories through make_dirs,
 * copy_file reads then writes with the source's mode bits, and the destructor relies on
 * remove_tree.
 */
#include "tests/harness/temp_dir.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

temp_dir::temp_dir() {
  const char* base = getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/tarvo-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkdtemp fills in the XXXXXX of the writable, NUL-terminated buffer; on failure path_ stays
  // empty and the destructor removes nothing.
  if (mkdtemp(buf.data())) path_ = buf.data();
}

temp_dir::~temp_dir() {
  if (!path_.empty()) remove_tree(path_);
}

std::string temp_dir::at(const std::string& relative) const {
  return path_ + "/" + relative;
}

int make_dirs(const std::string& path) {
  if (path.empty()) return 0;
  // Each prefix ending before a '/' is made, then the whole path; starting at 1 skips the empty
  // prefix of an absolute path. EEXIST is accepted, so the final stat checks that a directory, not
  // a file, is there.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return 0;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int write_file(const std::string& path, const std::string& bytes, mode_t mode) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 &&
      !make_dirs(path.substr(0, slash))) {
    return 0;
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write ends the loop, and the size check below turns it into a failure.
    if (n <= 0) break;
    done += (size_t)n;
  }
  // open() applies the umask; the caller asked for these bits.
  int ok = done == bytes.size() && fchmod(fd, mode) == 0;
  if (close(fd) != 0) ok = 0;
  return ok;
}

int read_file(const std::string& path, std::string* bytes) {
  bytes->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return 0;
    }
    if (n == 0) break;
    bytes->append(buf, (size_t)n);
  }
  close(fd);
  return 1;
}

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

}  // namespace

int remove_tree(const std::string& path) {
  struct stat st;
  // lstat, so a symlink is unlinked itself and its target left alone.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
  // Directories made unreadable by a test are opened up first, so that a
  // non-root run can still clean up.
  chmod(path.c_str(), 0755);
  // FTW_DEPTH removes entries before their directory, FTW_PHYS keeps the walk off symlinks; errors
  // are ignored and success is judged by whether the top path is gone.
  nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  return lstat(path.c_str(), &st) != 0;
}

int copy_file(const std::string& from, const std::string& to) {
  std::string bytes;
  struct stat st;
  if (stat(from.c_str(), &st) != 0 || !read_file(from, &bytes)) return 0;
  return write_file(to, bytes, st.st_mode & 07777);
}

int path_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}
