// The parts of cp_tables that every loader shares: code page substitution and
// indexing of a loaded image; the lookups are inline in cp_tables.h. The
// header words of the image (offsets 4 to 79) are in host order once loaded;
// block entries stay little-endian and are decoded at each lookup.
#include "common/codepage/cp_tables.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "common/codepage/code_page_policy.h"

namespace {

// Total length, reserved word, two map offsets and two 8-word bitmaps.
constexpr uint32_t kHeaderSize = 80;
constexpr uint32_t kToUnicodeOffsetAt = 8;
constexpr uint32_t kFromUnicodeOffsetAt = 12;
constexpr uint32_t kToUnicodeBitmapAt = 16;
constexpr uint32_t kFromUnicodeBitmapAt = 48;

constexpr int kIndexes = 256;

// A header word, already in host order. The image need not be aligned.
uint32_t host_word(const unsigned char* image, uint32_t offset) {
  uint32_t word;
  memcpy(&word, image + offset, sizeof word);
  return word;
}

// Bit i of the bitmap of eight words at offset.
bool bitmap_bit(const unsigned char* image, uint32_t offset, int i) {
  const uint32_t word = host_word(image, offset + 4 * (i / 32));
  return ((word >> (i % 32)) & 1u) != 0;
}

// Fills blocks (256 entries) and *count from the map whose first block is at
// offset and whose bitmap is at bitmap_at. Returns 0 when a block's head or
// entries would run past image_length.
int index_map(const unsigned char* image, uint32_t image_length,
              uint32_t offset, uint32_t bitmap_at, const unsigned char** blocks,
              uint32_t* count) {
  // 64 bits: a cursor near the end plus a block length cannot wrap.
  uint64_t cursor = offset;
  *count = 0;
  for (int i = 0; i < kIndexes; ++i) {
    blocks[i] = nullptr;
    if (!bitmap_bit(image, bitmap_at, i)) continue;
    if (cursor + CP_BLOCK_HEAD_SIZE > image_length) return 0;
    const unsigned char* block = image + cursor;
    const uint64_t length =
        CP_BLOCK_HEAD_SIZE +
        2u * (cp_block_first_entries(block) + cp_block_second_entries(block));
    if (cursor + length > image_length) return 0;
    blocks[i] = block;
    cursor += length;
    *count = static_cast<uint32_t>(i) + 1;
  }
  return 1;
}

// The values of a high byte or lead byte without a block.
struct NoMappingValues {
  uint16_t values[kIndexes];
  constexpr NoMappingValues() : values() {
    for (uint16_t& value : values) value = CP_NO_MAPPING;
  }
};
constexpr NoMappingValues kNoMapping;

// block's 256 values in a new array, or null without memory.
const uint16_t* expand_block(const unsigned char* block) {
  uint16_t* values =
      static_cast<uint16_t*>(malloc(kIndexes * sizeof(uint16_t)));
  if (values == nullptr) return nullptr;
  for (unsigned low = 0; low < kIndexes; ++low) {
    values[low] = cp_block_value(block, low);
  }
  return values;
}

}  // namespace

cp_tables::cp_tables(uint32_t code_page) {
  for (int i = 0; i < kIndexes; ++i) {
    first_bytes_[i] = CP_NO_MAPPING;
    from_unicode_values_[i] = nullptr;
    lead_values_[i] = nullptr;
  }
  if (code_page == 0) code_page = cp_default_code_page();
  switch (code_page) {
    case 932:
      code_page = 942;
      break;
    case 934:
      code_page = 944;
      break;
    case 936:
      code_page = 946;
      break;
    case 938:
      code_page = 948;
      break;
    default:
      break;
  }
  code_page_ = code_page;
  init_sharing();
}

cp_tables::~cp_tables() {
  drop_expansions();
  release_image();
  free(to_unicode_blocks_);
  to_unicode_blocks_ = nullptr;
  free(from_unicode_blocks_);
  from_unicode_blocks_ = nullptr;
}

// The file is installed data, but a damaged or truncated one must not make a
// lookup read outside the image: an image shorter than its header, a map
// offset past its end, or a block whose head or entries run past its end is
// refused as a whole. Offsets that point back into the header are not
// refused; they only give odd mappings and stay inside the image.
int cp_tables::index_image(uint32_t image_length) {
  drop_expansions();
  for (int i = 0; i < kIndexes; ++i) {
    first_bytes_[i] = CP_NO_MAPPING;
  }
  to_unicode_count_ = 0;
  from_unicode_count_ = 0;
  if (image_ == nullptr || image_length < kHeaderSize) return 0;
  const uint32_t to_offset = host_word(image_, kToUnicodeOffsetAt);
  const uint32_t from_offset = host_word(image_, kFromUnicodeOffsetAt);
  if (to_offset > image_length || from_offset > image_length) return 0;

  if (to_unicode_blocks_ == nullptr) {
    to_unicode_blocks_ = static_cast<const unsigned char**>(
        malloc(kIndexes * sizeof *to_unicode_blocks_));
  }
  if (from_unicode_blocks_ == nullptr) {
    from_unicode_blocks_ = static_cast<const unsigned char**>(
        malloc(kIndexes * sizeof *from_unicode_blocks_));
  }
  uint32_t to_count = 0;
  uint32_t from_count = 0;
  if (to_unicode_blocks_ == nullptr || from_unicode_blocks_ == nullptr ||
      !index_map(image_, image_length, to_offset, kToUnicodeBitmapAt,
                 to_unicode_blocks_, &to_count) ||
      !index_map(image_, image_length, from_offset, kFromUnicodeBitmapAt,
                 from_unicode_blocks_, &from_count)) {
    free(to_unicode_blocks_);
    to_unicode_blocks_ = nullptr;
    free(from_unicode_blocks_);
    from_unicode_blocks_ = nullptr;
    return 0;
  }
  to_unicode_count_ = to_count;
  from_unicode_count_ = from_count;
  // Block 0 holds the single bytes; a byte with a block of its own leads a
  // two-byte character. The zero byte maps to nothing.
  for (uint32_t c = 1; c < kIndexes; ++c) {
    if (c < to_count && to_unicode_blocks_[c] != nullptr) {
      first_bytes_[c] = kLeadByte;
    } else if (to_count > 0 && to_unicode_blocks_[0] != nullptr) {
      first_bytes_[c] = cp_block_value(to_unicode_blocks_[0], c);
    }
  }
  return 1;
}

void cp_tables::drop_expansions() {
  for (int i = 0; i < kIndexes; ++i) {
    // A high byte without a block shares the one array of no mappings.
    if (from_unicode_values_[i] != kNoMapping.values) {
      free(const_cast<uint16_t*>(from_unicode_values_[i]));
    }
    free(const_cast<uint16_t*>(lead_values_[i]));
    from_unicode_values_[i] = nullptr;
    lead_values_[i] = nullptr;
  }
}

uint16_t cp_tables::lookup_from_unicode_slow(uint16_t value) const {
  const unsigned high = value >> 8;
  // An object that is not loaded has no blocks; its expansions are dropped
  // when it loads.
  const unsigned char* block =
      high < from_unicode_count_ ? from_unicode_blocks_[high] : nullptr;
  if (block == nullptr) {
    from_unicode_values_[high] = kNoMapping.values;
    return CP_NO_MAPPING;
  }
  from_unicode_values_[high] = expand_block(block);
  if (from_unicode_values_[high] != nullptr) {
    return from_unicode_values_[high][value & 0xFFu];
  }
  return cp_block_value(block, value & 0xFFu);
}

uint16_t cp_tables::lookup_lead_slow(unsigned lead, unsigned low) const {
  // Only bytes with a block lead.
  const unsigned char* block = to_unicode_blocks_[lead];
  lead_values_[lead] = expand_block(block);
  if (lead_values_[lead] != nullptr) return lead_values_[lead][low];
  return cp_block_value(block, low);
}

cp_tables* make_cp_tables(uint32_t code_page) {
  cp_tables* tables = new (std::nothrow) cp_tables(code_page);
  if (tables == nullptr) return nullptr;
  if (!tables->load()) {
    delete tables;
    return nullptr;
  }
  return tables;
}
