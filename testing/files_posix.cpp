// The POSIX side of the file helpers: permission bits, and removal of
// folders a test made unreadable.
#include "testing/files.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

bool write_file(const std::string& path, const std::string& bytes, int mode) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 &&
      !make_dirs(path.substr(0, slash))) {
    return false;
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                (mode_t)mode);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (size_t)n;
  }
  // open() applies the umask; the caller asked for these bits.
  bool ok = done == bytes.size() && fchmod(fd, (mode_t)mode) == 0;
  if (close(fd) != 0) ok = false;
  return ok;
}

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

}  // namespace

bool remove_tree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
  // Folders made unreadable by a test are opened up first, so that a
  // non-root run can still clean up.
  chmod(path.c_str(), 0755);
  nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  return lstat(path.c_str(), &st) != 0;
}

bool copy_file(const std::string& from, const std::string& to) {
  std::string bytes;
  struct stat st;
  if (stat(from.c_str(), &st) != 0 || !read_file(from, &bytes)) return false;
  return write_file(to, bytes, (int)(st.st_mode & 07777));
}
