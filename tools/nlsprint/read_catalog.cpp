#include "tools/nlsprint/read_catalog.h"

#include <stdlib.h>
#include <string.h>

namespace {

// The buffer starts at 64 KiB and grows by 64 KiB whenever less than one
// chunk is free before a read; reads take up to 2 KiB.
constexpr size_t GROWTH = 65536;
constexpr size_t CHUNK = 2048;

}  // namespace

int read_catalog(FILE* file, unsigned char** bytes, size_t* size) {
  size_t capacity = GROWTH;
  size_t length = 0;
  unsigned char* buffer = static_cast<unsigned char*>(malloc(capacity));
  if (buffer == nullptr) return 0;
  for (;;) {
    if (capacity - length < CHUNK) {
      unsigned char* bigger =
          static_cast<unsigned char*>(realloc(buffer, capacity + GROWTH));
      if (bigger == nullptr) {
        free(buffer);
        return 0;
      }
      buffer = bigger;
      capacity += GROWTH;
    }
    const size_t got = fread(buffer + length, 1, CHUNK, file);
    length += got;
    if (got < CHUNK) break;
  }
  // A catalog read only in part would make a cache that lacks messages
  // for good: a read error counts as a catalog that cannot be read.
  if (ferror(file)) {
    free(buffer);
    return 0;
  }
  // At least one chunk was free before the last read, so this fits.
  buffer[length] = 0;
  *bytes = buffer;
  *size = length;
  return 1;
}
