// Builds code page table files for tests from a description of their blocks,
// so that a test gets exactly the layout it needs, and writes them, or any
// damaged bytes.
//
// A block is described per index (first byte, or Unicode high byte) by its
// first range and an optional second range, each either listed (one entry
// per low byte from first to last) or a run (low bytes first to last map to
// start + (low - first)).
#ifndef COMMON_CODEPAGE_TESTING_TABLE_IMAGE_H_
#define COMMON_CODEPAGE_TESTING_TABLE_IMAGE_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct table_range {
  unsigned first = 0;
  unsigned last = 0;
  bool run = false;
  std::vector<uint16_t> entries;  // a run has one: the value of `first`
};

// Low bytes first .. first + entries.size() - 1, one entry each.
table_range listed_range(unsigned first, std::vector<uint16_t> entries);
// Low bytes first .. last (first < last) as consecutive values from start.
table_range run_range(unsigned first, unsigned last, uint16_t start);

struct table_block {
  unsigned index = 0;
  table_range first;
  bool has_second = false;
  table_range second;
};

table_block block(unsigned index, table_range first);
table_block block(unsigned index, table_range first, table_range second);

struct table_description {
  std::vector<table_block> to_unicode;    // index: first byte
  std::vector<table_block> from_unicode;  // index: Unicode high byte
};

// The bytes of a table file: the 80-byte header, the to-Unicode blocks, then
// the from-Unicode blocks, each map in increasing index order. Empty when the
// description cannot be stored: an index above 255 or used twice, a range
// outside 0..255 or with the wrong number of entries, a run of fewer than
// two bytes, or a second listed range that starts at low byte 0 (b2 = 0
// means "no second range").
std::string table_image(const table_description& description);

// Little-endian 32-bit words of an image, for tests that damage one.
uint32_t image_word(const std::string& image, size_t offset);
void set_image_word(std::string* image, size_t offset, uint32_t value);

// Writes bytes (an image, or damaged bytes) as the whole file at path.
// Returns 1, else 0.
int write_table_file(const std::string& path, const std::string& bytes);

#endif  // COMMON_CODEPAGE_TESTING_TABLE_IMAGE_H_
