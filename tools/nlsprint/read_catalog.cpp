#include "tools/nlsprint/read_catalog.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The buffer grows by this much whenever a read could fill it: a file that
// does not say its size, or one that grows while it is read.
constexpr size_t GROWTH = 65536;

}  // namespace

int read_catalog(int fd, unsigned char** bytes, size_t* size) {
  // Room for the whole file, the zero after it, and one byte more, so that
  // the read that finds the end needs no growth: a regular file is read
  // with two calls.
  size_t capacity = GROWTH;
  struct stat status;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_size > 0) {
    capacity = static_cast<size_t>(status.st_size) + 2;
  }
  unsigned char* buffer = static_cast<unsigned char*>(malloc(capacity));
  if (buffer == nullptr) return 0;
  size_t length = 0;
  for (;;) {
    if (capacity - length < 2) {
      unsigned char* bigger =
          static_cast<unsigned char*>(realloc(buffer, capacity + GROWTH));
      if (bigger == nullptr) {
        free(buffer);
        return 0;
      }
      buffer = bigger;
      capacity += GROWTH;
    }
    const ssize_t got = read(fd, buffer + length, capacity - 1 - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      free(buffer);
      return 0;
    }
    if (got == 0) break;
    length += static_cast<size_t>(got);
  }
  buffer[length] = 0;
  *bytes = buffer;
  *size = length;
  return 1;
}
