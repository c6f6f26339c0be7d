// The loader for systems without the Windows kind of named shared memory:
// each process reads the table file into private memory of its own.
#include "common/codepage/cp_tables.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/codepage/code_page_policy.h"

namespace {

constexpr long kHeaderSize = 80;

// Room for a folder of up to 255 bytes, the separator and the file name.
constexpr size_t kPathCap = 512;
constexpr size_t kObjectNameCap = 64;

uint32_t little_endian_word(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The header words the indexing reads (offsets 4 to 79: the reserved word,
// both map offsets and both bitmaps) from little-endian to host order, in
// place. Block entries stay little-endian.
void header_to_host_order(unsigned char* image) {
  for (long offset = 4; offset < kHeaderSize; offset += 4) {
    const uint32_t word = little_endian_word(image + offset);
    memcpy(image + offset, &word, sizeof word);
  }
}

// Reads the table data of the open file into a new buffer: *image and
// *length on success (1), nothing allocated on failure (0).
//
// The total length in the first word is checked against the file before
// anything is allocated: a length shorter than the header or longer than
// the file is refused, so a damaged first word can neither make us allocate
// gigabytes nor leave part of the image unread.
int read_image(FILE* file, unsigned char** image, uint32_t* length) {
  if (fseek(file, 0, SEEK_END) != 0) return 0;
  const long file_size = ftell(file);
  if (file_size < 0 || fseek(file, 0, SEEK_SET) != 0) return 0;

  unsigned char first_word[4];
  if (fread(first_word, 1, sizeof first_word, file) != sizeof first_word) {
    return 0;
  }
  const uint32_t total = little_endian_word(first_word);
  if (total < static_cast<uint32_t>(kHeaderSize) ||
      static_cast<uint64_t>(total) > static_cast<uint64_t>(file_size)) {
    return 0;
  }
  if (fseek(file, 0, SEEK_SET) != 0) return 0;

  unsigned char* buffer = static_cast<unsigned char*>(malloc(total));
  if (buffer == nullptr) return 0;
  if (fread(buffer, 1, total, file) != total) {
    free(buffer);
    return 0;
  }
  *image = buffer;
  *length = total;
  return 1;
}

}  // namespace

int cp_tables::load() {
  if (image_ != nullptr) return 1;

  char path[kPathCap];
  char object_name[kObjectNameCap];
  if (!cp_table_file_path(code_page_, path, sizeof path, object_name,
                          sizeof object_name)) {
    return 0;
  }
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return 0;
  unsigned char* image = nullptr;
  uint32_t length = 0;
  const int read = read_image(file, &image, &length);
  fclose(file);
  if (!read) return 0;

  header_to_host_order(image);
  image_ = image;
  if (!index_image(length)) {
    release_image();
    return 0;
  }
  return 1;
}

// Private memory needs no preparation for sharing.
void cp_tables::init_sharing() {}

void cp_tables::release_image() {
  free(image_);
  image_ = nullptr;
}
