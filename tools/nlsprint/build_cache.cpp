#include "tools/nlsprint/build_cache.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "common/codepage/cp_tables.h"
#include "tools/nlsprint/cache_conversion.h"
#include "tools/nlsprint/nlsprint_status.h"
#include "tools/nlsprint/path_buffer.h"
#include "tools/nlsprint/read_catalog.h"

namespace {

// Owns a table object or a buffer for the length of one build.
struct owned_tables {
  cp_tables* tables = nullptr;
  ~owned_tables() { delete tables; }
};

struct owned_bytes {
  unsigned char* bytes = nullptr;
  ~owned_bytes() { free(bytes); }
};

// Writes the bytes as a new file under a name of this process's own
// beside path, then renames it to path. Returns 1, or 0 with nothing left
// behind.
int write_in_one_step(const char* path, const unsigned char* bytes,
                      size_t size) {
  // The cache's name, a dot and the process id: unique among the running
  // processes. A file of that name is the remains of a process that has
  // ended, and is replaced.
  char suffix[32];
  snprintf(suffix, sizeof suffix, ".%ld", static_cast<long>(getpid()));
  char temporary[NLS_PATH_SIZE + sizeof suffix];
  if (!path_join(temporary, sizeof temporary, {path, suffix})) return 0;

  // As fopen "wb" would, but never through a symbolic link planted under
  // the temporary name.
  const int fd = open(
      temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return 0;
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    remove(temporary);
    return 0;
  }
  bool written = fwrite(bytes, 1, size, file) == size;
  if (fclose(file) != 0) written = false;
  if (!written || rename(temporary, path) != 0) {
    remove(temporary);
    return 0;
  }
  return 1;
}

}  // namespace

int build_cache(const nls_terminal* terminal, int double_byte,
                uint32_t catalog_code_page, const char* catalog_path,
                const char* cache_path) {
  owned_tables catalog_tables;
  catalog_tables.tables = make_cp_tables(catalog_code_page);
  owned_tables terminal_tables;
  if (terminal->code_page != 0) {
    terminal_tables.tables = make_cp_tables(terminal->code_page);
  }
  if (catalog_tables.tables == nullptr) return NLS_NO_TABLE;

  FILE* file = fopen(catalog_path, "rb");
  if (file == nullptr) return NLS_NO_CATALOG;
  // The catalog is read in chunks of 2 KiB; a 64 KiB stream buffer lets
  // the system read it 64 KiB at a time rather than 4 KiB.
  setvbuf(file, nullptr, _IOFBF, 65536);
  owned_bytes catalog;
  size_t size = 0;
  const int read = read_catalog(file, &catalog.bytes, &size);
  fclose(file);
  if (!read) return NLS_NO_CATALOG;

  const cache_target target = {terminal_tables.tables, terminal->codeset,
                               double_byte};
  owned_bytes cache;
  size_t cache_size = 0;
  const int converted =
      convert_catalog(&target, catalog_tables.tables, catalog.bytes, size,
                      &cache.bytes, &cache_size);
  // A catalog that does not convert leaves no cache, so the next run tries
  // again; nothing is written for it.
  if (converted != NLS_OK) return converted;
  if (!write_in_one_step(cache_path, cache.bytes, cache_size)) {
    return NLS_CACHE_NOT_CREATED;
  }
  return NLS_OK;
}
