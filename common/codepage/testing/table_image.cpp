/*
 * Serialises a table_description into a code page table file image: an 80-byte zeroed header, then
 * the to-Unicode blocks, then the from-Unicode blocks. table_image runs put_map once per map. Each
 * pass sorts and checks that map's blocks, appends their bounds and entries, and sets one bit per
 * block index in that map's bitmap inside the header. Header words record where each map starts
 * and, written last, the total size. image_word and set_image_word read and patch little-endian
 * words so that tests can damage an image.
 */
#include "common/codepage/testing/table_image.h"

#include <stdio.h>

#include <algorithm>
#include <utility>

#include "common/byte_order/little_endian.h"
#include "testing/files.h"

namespace {

// Each bitmap holds 256 bits, which is 32 bytes: the to-Unicode one spans 16..47 and the
// from-Unicode one 48..79, so both end exactly at HEADER_SIZE.
constexpr size_t HEADER_SIZE = 80;
constexpr size_t TO_UNICODE_BITMAP_AT = 16;
constexpr size_t FROM_UNICODE_BITMAP_AT = 48;

void put_u16(std::string* out, uint16_t value) {
  unsigned char bytes[2];
  store_le16(bytes, value);
  out->append(reinterpret_cast<const char*>(bytes), 2);
}

// A run needs at least two bytes and exactly one entry, its start value; a listed range needs one
// entry per low byte, e.g. 0x40..0x42 needs 3.
bool range_is_sound(const table_range& range) {
  if (range.first > 255 || range.last > 255 || range.first > range.last) {
    return false;
  }
  if (range.run) return range.first < range.last && range.entries.size() == 1;
  return range.entries.size() == range.last - range.first + 1;
}

// The two bytes that describe a range: listed as (first, last), a run as
// (last, first), which the reader tells apart by their order.
void put_bounds(std::string* out, const table_range& range) {
  const unsigned a = range.run ? range.last : range.first;
  const unsigned b = range.run ? range.first : range.last;
  out->push_back(static_cast<char>(a));
  out->push_back(static_cast<char>(b));
}

// Appends the blocks of one map in index order and sets their bits in the
// bitmap at bitmap_at. Returns false for a description that cannot be
// stored.
bool put_map(std::vector<table_block> blocks, size_t bitmap_at,
             std::string* image) {
  // blocks is a copy, so sorting leaves the description alone; sorted order also lets a duplicate
  // index be caught by comparing neighbours.
  std::sort(blocks.begin(), blocks.end(),
            [](const table_block& a, const table_block& b) {
              return a.index < b.index;
            });
  for (size_t i = 0; i < blocks.size(); ++i) {
    const table_block& b = blocks[i];
    if (b.index > 255 || (i > 0 && blocks[i - 1].index == b.index)) {
      return false;
    }
    if (!range_is_sound(b.first)) return false;
    // A listed second range starting at 0 would write 0 as its first bounds byte, which the reader
    // takes as "no second range"; a run's first byte is its last, always above 0.
    if (b.has_second &&
        (!range_is_sound(b.second) || (!b.second.run && b.second.first == 0))) {
      return false;
    }
    put_bounds(image, b.first);
    if (b.has_second) {
      put_bounds(image, b.second);
    } else {
      // Without a second range, two zero bytes keep every block's bounds prefix at 4 bytes.
      image->append(2, '\0');
    }
    // Entries are 16-bit little-endian words, the first range's then the second's; a run
    // contributes its one start word.
    for (uint16_t entry : b.first.entries) put_u16(image, entry);
    if (b.has_second) {
      for (uint16_t entry : b.second.entries) put_u16(image, entry);
    }
    // Index 70 sets bit 6 of the word at bitmap_at + 8.
    const size_t word_at = bitmap_at + 4 * (b.index / 32);
    set_image_word(image, word_at,
                   image_word(*image, word_at) | (1u << (b.index % 32)));
  }
  return true;
}

}  // namespace

// last comes from the entry count: 3 entries from 0x80 give last 0x82; no entries give last below
// first, or a wrap past 255 when first is 0, which range_is_sound rejects.
table_range listed_range(unsigned first, std::vector<uint16_t> entries) {
  table_range range;
  range.first = first;
  range.last = first + static_cast<unsigned>(entries.size()) - 1;
  range.entries = std::move(entries);
  return range;
}

table_range run_range(unsigned first, unsigned last, uint16_t start) {
  table_range range;
  range.first = first;
  range.last = last;
  range.run = true;
  range.entries = {start};
  return range;
}

table_block block(unsigned index, table_range first) {
  table_block b;
  b.index = index;
  b.first = std::move(first);
  return b;
}

table_block block(unsigned index, table_range first, table_range second) {
  table_block b = block(index, std::move(first));
  b.has_second = true;
  b.second = std::move(second);
  return b;
}

// Word 8 receives the start of the to-Unicode blocks (80), word 12 the start of the from-Unicode
// blocks, and word 0 the final length; any failure yields "".
std::string table_image(const table_description& description) {
  std::string image(HEADER_SIZE, '\0');
  set_image_word(&image, 8, static_cast<uint32_t>(image.size()));
  if (!put_map(description.to_unicode, TO_UNICODE_BITMAP_AT, &image)) return "";
  set_image_word(&image, 12, static_cast<uint32_t>(image.size()));
  if (!put_map(description.from_unicode, FROM_UNICODE_BITMAP_AT, &image)) {
    return "";
  }
  set_image_word(&image, 0, static_cast<uint32_t>(image.size()));
  return image;
}

// Reading past the end yields zeros instead of failing, so a truncated image can still be
// inspected.
uint32_t image_word(const std::string& image, size_t offset) {
  // Bytes past the end of the image count as zero.
  unsigned char bytes[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 4 && offset + i < image.size(); ++i) {
    bytes[i] = static_cast<unsigned char>(image[offset + i]);
  }
  return load_le32(bytes);
}

// The image is grown with zero bytes when the word lies past its end.
void set_image_word(std::string* image, size_t offset, uint32_t value) {
  if (image->size() < offset + 4) image->resize(offset + 4, '\0');
  store_le32(reinterpret_cast<unsigned char*>(&(*image)[offset]), value);
}

int write_table_file(const std::string& path, const std::string& bytes) {
  return write_file(path, bytes) ? 1 : 0;
}
