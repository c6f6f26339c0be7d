#include "tools/nlsprint/build_cache.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "common/codepage/cp_tables.h"
#include "tools/nlsprint/cache_conversion.h"
#include "tools/nlsprint/cache_file.h"
#include "tools/nlsprint/nlsprint_status.h"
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

  const int fd = open(catalog_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NLS_NO_CATALOG;
  owned_bytes catalog;
  size_t size = 0;
  const int read = read_catalog(fd, &catalog.bytes, &size);
  close(fd);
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
  // Null: the cache's bytes are the catalog's.
  const unsigned char* cache_bytes =
      cache.bytes != nullptr ? cache.bytes : catalog.bytes;
  if (!write_cache_file(cache_path, cache_bytes, cache_size)) {
    return NLS_CACHE_NOT_CREATED;
  }
  return NLS_OK;
}
