#include "tools/nlsprint/cache_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "tools/nlsprint/nlsprint_status.h"
#include "tools/nlsprint/path_buffer.h"
#include "tools/nlsprint/stale_temporaries.h"

// How a cache reaches its name. On Linux the cache is written as an
// unnamed file in the cache's folder (O_TMPFILE) and only then given a name
// with linkat: a run killed before that leaves nothing at all, as the
// kernel drops an unnamed file with its last descriptor, and a reader never
// sees the file before all its bytes are in it. When no cache is there,
// linkat gives it the cache's name at once; linkat never replaces a name,
// so of runs that build the same cache at once the first one's whole copy
// stays and the others find it there. A name that is there but does not
// open (the only other way to get here) is replaced: the unnamed file is
// linked under the temporary name and renamed over it. Filesystems without
// unnamed files (vfat, NFS and the like answer EOPNOTSUPP, EISDIR or
// EINVAL) get the same file written under the temporary name and renamed
// into place. A run killed then leaves its temporary behind, so every build
// first removes those whose process has ended; and once the cache is there,
// no run writes one again.
//
// Nothing is flushed to disk: waiting for the disk would cost the first run
// several times what the rest of it costs. What a cache needs is that no
// process ever reads a part of one, which the name given last ensures; a
// cache that a power loss cut is the one thing that can need deleting by
// hand, as after a change of its catalog.

namespace {

// The cache's folder, open, and the cache's name within it.
struct cache_place {
  int dir_fd = -1;
  const char* name = nullptr;
  ~cache_place() {
    if (dir_fd >= 0) close(dir_fd);
  }
};

// Splits path into its folder (opened) and its last component. Returns 1,
// or 0 when the folder does not open.
int open_place(const char* path, cache_place* place) {
  const char* slash = strrchr(path, '/');
  char folder[NLS_PATH_SIZE];
  if (slash == nullptr) {
    strcpy(folder, ".");
    place->name = path;
  } else {
    const size_t length = static_cast<size_t>(slash - path);
    if (length + 1 > sizeof folder) return 0;
    memcpy(folder, path, length);
    folder[length] = 0;
    if (length == 0) strcpy(folder, "/");
    place->name = slash + 1;
  }
  place->dir_fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return place->dir_fd >= 0;
}

// Writes all bytes to fd. Returns 1, or 0 on any error or when the file
// system takes fewer bytes than asked and then none.
int write_all(int fd, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (written == 0) return 0;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return 1;
}

// 1 when name in the folder opens for reading, as load_message opens a
// cache (following links).
int opens_for_reading(int dir_fd, const char* name) {
  const int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

// Gives the unnamed file fd the name name in the folder. Returns 0 on
// success, else the errno of the attempt.
int link_unnamed(int fd, int dir_fd, const char* name) {
  // AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH; without it the descriptor's
  // entry in /proc names the file.
  if (linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return errno;
  char proc_path[64];
  snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, proc_path, dir_fd, name, AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  return errno;
}

enum class outcome { written, failed, no_unnamed_files };

// The way with an unnamed file (see the top of this file).
outcome write_unnamed(const cache_place& place, const unsigned char* bytes,
                      size_t size) {
  const int fd =
      openat(place.dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL
               ? outcome::no_unnamed_files
               : outcome::failed;
  }
  outcome result = outcome::failed;
  if (write_all(fd, bytes, size)) {
    const int linked = link_unnamed(fd, place.dir_fd, place.name);
    if (linked == 0) {
      result = outcome::written;
    } else if (linked == EEXIST) {
      if (opens_for_reading(place.dir_fd, place.name)) {
        result = outcome::written;
      } else {
        char temporary[NLS_PATH_SIZE];
        if (temporary_name(place.name, getpid(), temporary, sizeof temporary) &&
            link_unnamed(fd, place.dir_fd, temporary) == 0) {
          if (renameat(place.dir_fd, temporary, place.dir_fd, place.name) ==
              0) {
            result = outcome::written;
          } else {
            unlinkat(place.dir_fd, temporary, 0);
          }
        }
      }
    } else if (linked == ENOENT) {
      // Neither way to link works (no /proc): write the file by name.
      result = outcome::no_unnamed_files;
    }
  }
  close(fd);
  return result;
}

// The way with a temporary name (see the top of this file).
outcome write_named(const cache_place& place, const unsigned char* bytes,
                    size_t size) {
  char temporary[NLS_PATH_SIZE];
  if (!temporary_name(place.name, getpid(), temporary, sizeof temporary)) {
    return outcome::failed;
  }
  // O_EXCL: never into a file or through a link that someone else put
  // under the name (the stale ones are gone by now).
  const int fd =
      openat(place.dir_fd, temporary,
             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return outcome::failed;
  int written = write_all(fd, bytes, size);
  if (close(fd) != 0) written = 0;
  if (!written ||
      renameat(place.dir_fd, temporary, place.dir_fd, place.name) != 0) {
    unlinkat(place.dir_fd, temporary, 0);
    return outcome::failed;
  }
  return outcome::written;
}

}  // namespace

int write_cache_file(const char* path, const unsigned char* bytes,
                     size_t size) {
  // A file-size limit below the cache's size fails the write with EFBIG,
  // as a full disk does, instead of ending the run with SIGXFSZ before it
  // could print the English text.
  signal(SIGXFSZ, SIG_IGN);
  cache_place place;
  if (!open_place(path, &place)) return 0;
  remove_stale_temporaries(place.dir_fd, place.name);
  outcome result = write_unnamed(place, bytes, size);
  if (result == outcome::no_unnamed_files) {
    result = write_named(place, bytes, size);
  }
  return result == outcome::written;
}
