// The loader for systems without the Windows kind of named shared memory:
// each process reads the table file into private memory of its own
// (cp_tables_load_file.cpp).
#include "common/codepage/cp_tables.h"

#include <stdlib.h>

#include "common/codepage/code_page_policy.h"

namespace {

// Room for a folder of up to 255 bytes, the separator and the file name.
constexpr size_t PATH_CAP = 512;
constexpr size_t OBJECT_NAME_CAP = 64;

}  // namespace

int cp_tables::load() {
  if (image_ != nullptr) return 1;

  char path[PATH_CAP];
  char object_name[OBJECT_NAME_CAP];
  if (!cp_table_file_path(code_page_, path, sizeof path, object_name,
                          sizeof object_name)) {
    notice("DBGError: no table file path for code page %lu",
           static_cast<unsigned long>(code_page_));
    return 0;
  }
  return load_private(path);
}

// Private memory needs no preparation for sharing.
void cp_tables::init_sharing() {}

void cp_tables::release_image() {
  free(image_);
  image_ = nullptr;
}
