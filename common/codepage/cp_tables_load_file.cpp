// Reading a table file into private memory: the whole of the loader where
// memory is not shared between processes, and on Windows the way round a
// shared object that cannot be had in time (cp_tables_load_shared.cpp).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/byte_order/little_endian.h"
#include "common/codepage/cp_tables.h"
#include "common/platform/platform.h"

namespace {

constexpr uint32_t HEADER_SIZE = 80;

// The header words the indexing reads (offsets 4 to 79: the reserved word,
// both map offsets and both bitmaps) from little-endian to host order, in
// place. Block entries stay little-endian.
void header_to_host_order(unsigned char* image) {
  for (uint32_t offset = 4; offset < HEADER_SIZE; offset += 4) {
    const uint32_t word = load_le32(image + offset);
    memcpy(image + offset, &word, sizeof word);
  }
}

// The C library's reason for the failure just seen, into reason.
void library_reason(char (&reason)[PLAT_ERROR_TEXT_BYTES]) {
  plat_last_error_text(PLAT_ERROR_C_LIBRARY, reason, sizeof reason);
}

// Reads the table data of the open file into a new buffer: *image and
// *length on success (1); nothing allocated and why in reason on failure
// (0).
//
// The total length in the first word is checked against the file and the
// limit before anything is allocated: a length shorter than the header,
// longer than the file or beyond CP_TABLE_IMAGE_MAX is refused, so a damaged
// first word can neither make us allocate gigabytes nor leave part of the
// image unread.
int read_image(FILE* file, unsigned char** image, uint32_t* length,
               char (&reason)[PLAT_ERROR_TEXT_BYTES]) {
  if (fseek(file, 0, SEEK_END) != 0) {
    library_reason(reason);
    return 0;
  }
  const long file_size = ftell(file);
  if (file_size < 0 || fseek(file, 0, SEEK_SET) != 0) {
    library_reason(reason);
    return 0;
  }

  unsigned char first_word[4];
  if (fread(first_word, 1, sizeof first_word, file) != sizeof first_word) {
    if (ferror(file)) {
      library_reason(reason);
    } else {
      snprintf(reason, sizeof reason, "the file is shorter than 4 bytes");
    }
    return 0;
  }
  const uint32_t total = load_le32(first_word);
  if (total < HEADER_SIZE ||
      static_cast<uint64_t>(total) > static_cast<uint64_t>(file_size)) {
    snprintf(reason, sizeof reason,
             "its length word (%lu) does not fit the file (%ld bytes)",
             static_cast<unsigned long>(total), file_size);
    return 0;
  }
  if (total > CP_TABLE_IMAGE_MAX) {
    snprintf(reason, sizeof reason,
             "its length (%lu) is beyond the largest table (%lu bytes)",
             static_cast<unsigned long>(total),
             static_cast<unsigned long>(CP_TABLE_IMAGE_MAX));
    return 0;
  }
  if (fseek(file, 0, SEEK_SET) != 0) {
    library_reason(reason);
    return 0;
  }

  unsigned char* buffer = static_cast<unsigned char*>(malloc(total));
  if (buffer == nullptr) {
    library_reason(reason);
    return 0;
  }
  if (fread(buffer, 1, total, file) != total) {
    if (ferror(file)) {
      library_reason(reason);
    } else {
      snprintf(reason, sizeof reason, "the file ended while being read");
    }
    free(buffer);
    return 0;
  }
  *image = buffer;
  *length = total;
  return 1;
}

}  // namespace

int cp_tables::load_private(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) {
    char reason[PLAT_ERROR_TEXT_BYTES];
    library_reason(reason);
    notice("DBGError: code page table -%s- could not be opened: %s", path,
           reason);
    return 0;
  }
  unsigned char* image = nullptr;
  uint32_t length = 0;
  char reason[PLAT_ERROR_TEXT_BYTES] = "";
  const int read = read_image(file, &image, &length, reason);
  fclose(file);
  if (!read) {
    notice("DBGError: code page table -%s- could not be read: %s", path,
           reason);
    return 0;
  }

  header_to_host_order(image);
  image_ = image;
  if (!index_image(length)) {
    free(image_);
    image_ = nullptr;
    notice(
        "DBGError: code page table -%s- is damaged: a block or map lies "
        "outside its %lu bytes",
        path, static_cast<unsigned long>(length));
    return 0;
  }
  return 1;
}
