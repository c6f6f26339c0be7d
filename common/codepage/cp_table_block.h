// Reading one range block of a code page table image: the four bounds bytes
// b0 b1 b2 b3 (the head), then the 16-bit little-endian entries of the first
// range and of the second. The loader reads each head once, checks it against
// the image and keeps it (cp_tables); lookups then take the bounds from that
// copy and only the entries from the image, when they expand a block into its
// 256 values.
#ifndef COMMON_CODEPAGE_CP_TABLE_BLOCK_H_
#define COMMON_CODEPAGE_CP_TABLE_BLOCK_H_

#include <stdint.h>

#include "common/byte_order/little_endian.h"

// The value of a lookup that finds no mapping.
constexpr uint16_t CP_NO_MAPPING = 0xFFFF;

// b0, b1, b2, b3 before a block's entries.
constexpr uint32_t CP_BLOCK_HEAD_SIZE = 4;

// Entry i of a block's entries (which follow its head), little-endian in the
// image (GCC and Clang read the two bytes as one load on a little-endian
// host).
inline uint32_t cp_block_entry(const unsigned char* entries, uint32_t i) {
  return load_le16(entries + 2 * i);
}

// Entries of the first range, from a block's head: one per low byte of a
// listed range, one for a run.
inline uint32_t cp_block_first_entries(const unsigned char* head) {
  return head[0] <= head[1] ? head[1] - head[0] + 1u : 1u;
}

// Entries of the second range, from a block's head; none when b2 is 0.
inline uint32_t cp_block_second_entries(const unsigned char* head) {
  if (head[2] == 0) return 0;
  return head[2] <= head[3] ? head[3] - head[2] + 1u : 1u;
}

// A run adds the distance from its start to its one entry. A sum that
// reaches 0xFFFF (a run starting at 0xFFFF, or one that would run past the
// last 16-bit value) has no mapping rather than wrapping round to a wrong
// character.
inline uint16_t cp_run_value(uint32_t sum) {
  return sum >= CP_NO_MAPPING ? CP_NO_MAPPING : static_cast<uint16_t>(sum);
}

// The value of low (a byte) in a block, or CP_NO_MAPPING, from the block's
// head (b0 b1 b2 b3) and its entries. The first range is listed when
// b0 <= b1, else a run from b1 to b0; the second exists only when b2 is not
// 0 and is listed when b2 <= b3, else a run from b3 to b2. Each range test
// is one unsigned comparison: a low byte below the range start wraps round
// to a large distance. Only entries below first + second entries of this
// head are read, so a head kept apart from a shared image (which another
// process may rewrite) bounds every read whatever the image says later.
inline uint16_t cp_block_value(const unsigned char* head,
                               const unsigned char* entries, unsigned low) {
  const unsigned b0 = head[0];
  const unsigned b1 = head[1];
  if (b0 <= b1) {
    if (low - b0 <= b1 - b0) {
      return static_cast<uint16_t>(cp_block_entry(entries, low - b0));
    }
  } else if (low - b1 <= b0 - b1) {
    return cp_run_value(cp_block_entry(entries, 0) + (low - b1));
  }
  const unsigned b2 = head[2];
  const unsigned b3 = head[3];
  if (b2 == 0) return CP_NO_MAPPING;
  const uint32_t first = b0 <= b1 ? b1 - b0 + 1u : 1u;
  if (b2 <= b3) {
    if (low - b2 <= b3 - b2) {
      return static_cast<uint16_t>(cp_block_entry(entries, first + low - b2));
    }
  } else if (low - b3 <= b2 - b3) {
    return cp_run_value(cp_block_entry(entries, first) + (low - b3));
  }
  return CP_NO_MAPPING;
}

// The same for a whole block read in place, head included: only for an image
// that no one else can write, such as a private copy.
inline uint16_t cp_block_value(const unsigned char* block, unsigned low) {
  return cp_block_value(block, block + CP_BLOCK_HEAD_SIZE, low);
}

#endif  // COMMON_CODEPAGE_CP_TABLE_BLOCK_H_
