// The parts of cp_tables that every loader shares: code page substitution and
// indexing of a loaded image; the lookups are inline in cp_tables.h. The
// header words of the image (offsets 4 to 79) are in host order once loaded;
// block entries stay little-endian and are decoded at each lookup.
#include "common/codepage/cp_tables.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "common/codepage/code_page_policy.h"

namespace {

// Total length, reserved word, two map offsets and two 8-word bitmaps.
constexpr uint32_t HEADER_SIZE = 80;
constexpr uint32_t TO_UNICODE_OFFSET_AT = 8;
constexpr uint32_t FROM_UNICODE_OFFSET_AT = 12;
constexpr uint32_t TO_UNICODE_BITMAP_AT = 16;
constexpr uint32_t FROM_UNICODE_BITMAP_AT = 48;

constexpr int INDEXES = 256;

// Copies n bytes of the image into private memory, reading each exactly
// once. On Windows the image is shared memory that any process of the
// session may write: through volatile reads the compiler can neither read a
// byte twice nor read it again later in place of the copy, so a check made
// on the copy holds for every use of it.
void read_once(const unsigned char* image, uint32_t offset, void* out,
               size_t n) {
  const volatile unsigned char* from = image + offset;
  unsigned char* to = static_cast<unsigned char*>(out);
  for (size_t i = 0; i < n; ++i) to[i] = from[i];
}

// The header words that indexing uses (offsets 4 to 79), in host order
// (the loaders have seen to that), copied out of the image.
struct header_words {
  uint32_t words[HEADER_SIZE / 4];

  uint32_t at(uint32_t offset) const { return words[offset / 4]; }
  // Bit i of the bitmap of eight words at offset.
  bool bit(uint32_t bitmap_at, int i) const {
    return ((at(bitmap_at + 4 * (i / 32)) >> (i % 32)) & 1u) != 0;
  }
};

// Fills blocks and heads (256 entries each) and *count from the map whose
// first block is at offset and whose bitmap is at bitmap_at. Returns 0 when
// a block's head or entries would run past image_length. Each head is read
// once, into heads, and the block's length comes from that copy.
int index_map(const unsigned char* image, uint32_t image_length,
              const header_words& header, uint32_t offset, uint32_t bitmap_at,
              const unsigned char** blocks,
              unsigned char (*heads)[CP_BLOCK_HEAD_SIZE], uint32_t* count) {
  // 64 bits: a cursor near the end plus a block length cannot wrap.
  uint64_t cursor = offset;
  *count = 0;
  for (int i = 0; i < INDEXES; ++i) {
    blocks[i] = nullptr;
    memset(heads[i], 0, CP_BLOCK_HEAD_SIZE);
    if (!header.bit(bitmap_at, i)) continue;
    if (cursor + CP_BLOCK_HEAD_SIZE > image_length) return 0;
    read_once(image, static_cast<uint32_t>(cursor), heads[i],
              CP_BLOCK_HEAD_SIZE);
    const uint64_t length =
        CP_BLOCK_HEAD_SIZE + 2u * (cp_block_first_entries(heads[i]) +
                                   cp_block_second_entries(heads[i]));
    if (cursor + length > image_length) return 0;
    blocks[i] = image + cursor;
    cursor += length;
    *count = static_cast<uint32_t>(i) + 1;
  }
  return 1;
}

// The values of a high byte or lead byte without a block.
struct NoMappingValues {
  uint16_t values[INDEXES];
  constexpr NoMappingValues() : values() {
    for (uint16_t& value : values) value = CP_NO_MAPPING;
  }
};
constexpr NoMappingValues NO_MAPPING;

// The entries of a block, after its head.
const unsigned char* entries_of(const unsigned char* block) {
  return block + CP_BLOCK_HEAD_SIZE;
}

// The 256 values of the block with this head in a new array, or null
// without memory.
const uint16_t* expand_block(const unsigned char* head,
                             const unsigned char* block) {
  uint16_t* values = static_cast<uint16_t*>(malloc(INDEXES * sizeof(uint16_t)));
  if (values == nullptr) return nullptr;
  for (unsigned low = 0; low < INDEXES; ++low) {
    values[low] = cp_block_value(head, entries_of(block), low);
  }
  return values;
}

cp_notice_hook notice_hook = nullptr;

// Room for a notice: a table path, the system's reason and some words.
constexpr size_t NOTICE_BYTES = 1024;

}  // namespace

// No byte leads or maps, and no block is expanded. It holds no pointer other
// than null, so it needs no relocation at start and stays in read-only
// memory that is never touched unless an unloaded object is asked.
constexpr cp_tables::index cp_tables::empty_index_value() {
  index empty{};
  for (uint32_t& first : empty.first_bytes) first = CP_NO_MAPPING;
  return empty;
}

// A constant expression: built by the compiler, not at start.
const cp_tables::index cp_tables::empty_index = empty_index_value();

cp_tables::cp_tables(uint32_t code_page)
    : index_(const_cast<index*>(&empty_index)) {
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
  drop_index();
}

void cp_tables::drop_index() {
  if (index_ != &empty_index) free(index_);
  index_ = const_cast<index*>(&empty_index);
}

// The file is installed data, but a damaged or truncated one must not make a
// lookup read outside the image: an image shorter than its header, a map
// offset past its end, or a block whose head or entries run past its end is
// refused as a whole. Offsets that point back into the header are not
// refused; they only give odd mappings and stay inside the image.
int cp_tables::index_image(uint32_t image_length) {
  drop_expansions();
  drop_index();
  to_unicode_count_ = 0;
  from_unicode_count_ = 0;
  if (image_ == nullptr || image_length < HEADER_SIZE) return 0;
  header_words header;
  read_once(image_, 0, header.words, sizeof header.words);
  const uint32_t to_offset = header.at(TO_UNICODE_OFFSET_AT);
  const uint32_t from_offset = header.at(FROM_UNICODE_OFFSET_AT);
  if (to_offset > image_length || from_offset > image_length) return 0;

  index* fresh = static_cast<index*>(malloc(sizeof *index_));
  if (fresh == nullptr) return 0;
  index_ = fresh;
  for (int i = 0; i < INDEXES; ++i) {
    index_->first_bytes[i] = CP_NO_MAPPING;
    index_->from_unicode_values[i] = nullptr;
    index_->lead_values[i] = nullptr;
  }
  uint32_t to_count = 0;
  uint32_t from_count = 0;
  if (!index_map(image_, image_length, header, to_offset, TO_UNICODE_BITMAP_AT,
                 index_->to_unicode_blocks, index_->to_unicode_heads,
                 &to_count) ||
      !index_map(image_, image_length, header, from_offset,
                 FROM_UNICODE_BITMAP_AT, index_->from_unicode_blocks,
                 index_->from_unicode_heads, &from_count)) {
    drop_index();
    return 0;
  }
  to_unicode_count_ = to_count;
  from_unicode_count_ = from_count;
  // Block 0 holds the single bytes; a byte with a block of its own leads a
  // two-byte character. The zero byte maps to nothing.
  const unsigned char* const* to_blocks = index_->to_unicode_blocks;
  for (uint32_t c = 1; c < INDEXES; ++c) {
    if (c < to_count && to_blocks[c] != nullptr) {
      index_->first_bytes[c] = LEAD_BYTE;
    } else if (to_count > 0 && to_blocks[0] != nullptr) {
      index_->first_bytes[c] = cp_block_value(index_->to_unicode_heads[0],
                                              entries_of(to_blocks[0]), c);
    }
  }
  return 1;
}

void cp_tables::drop_expansions() {
  // Most objects are never expanded (a program makes one for every code page
  // it might meet and uses one or two): nothing to walk at exit.
  if (!expanded_) return;
  expanded_ = false;
  for (int i = 0; i < INDEXES; ++i) {
    // A high byte without a block shares the one array of no mappings.
    if (index_->from_unicode_values[i] != NO_MAPPING.values) {
      free(const_cast<uint16_t*>(index_->from_unicode_values[i]));
    }
    free(const_cast<uint16_t*>(index_->lead_values[i]));
    index_->from_unicode_values[i] = nullptr;
    index_->lead_values[i] = nullptr;
  }
}

uint16_t cp_tables::lookup_from_unicode_slow(uint16_t value) const {
  // Not loaded: nothing maps, and the empty index is not written.
  if (index_ == &empty_index) return CP_NO_MAPPING;
  const unsigned high = value >> 8;
  const unsigned char* block = high < from_unicode_count_
                                   ? index_->from_unicode_blocks[high]
                                   : nullptr;
  expanded_ = true;
  if (block == nullptr) {
    index_->from_unicode_values[high] = NO_MAPPING.values;
    return CP_NO_MAPPING;
  }
  const unsigned char* head = index_->from_unicode_heads[high];
  const uint16_t* values = expand_block(head, block);
  index_->from_unicode_values[high] = values;
  if (values != nullptr) return values[value & 0xFFu];
  return cp_block_value(head, entries_of(block), value & 0xFFu);
}

uint16_t cp_tables::lookup_lead_slow(unsigned lead, unsigned low) const {
  // Only bytes with a block lead.
  const unsigned char* block = index_->to_unicode_blocks[lead];
  const unsigned char* head = index_->to_unicode_heads[lead];
  expanded_ = true;
  const uint16_t* values = expand_block(head, block);
  index_->lead_values[lead] = values;
  if (values != nullptr) return values[low];
  return cp_block_value(head, entries_of(block), low);
}

const uint16_t* cp_tables::lead_values(unsigned char c) const {
  if (first_byte(c) != LEAD_BYTE) return nullptr;
  if (index_->lead_values[c] == nullptr) {
    expanded_ = true;
    index_->lead_values[c] =
        expand_block(index_->to_unicode_heads[c], index_->to_unicode_blocks[c]);
  }
  return index_->lead_values[c];
}

void cp_set_notice_hook(cp_notice_hook hook) { notice_hook = hook; }

void cp_tables::notice(const char* format, ...) {
  if (notice_hook == nullptr) return;
  char text[NOTICE_BYTES];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  notice_hook("cp_tables::load", text);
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
