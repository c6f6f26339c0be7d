// Reading one range block of a code page table image: the four bounds bytes
// b0 b1 b2 b3, then the 16-bit little-endian entries of the first range and
// of the second. Lookups read each block once, when they expand it into its
// 256 values (cp_tables), and the loader reads the bounds to check the image.
#ifndef COMMON_CODEPAGE_CP_TABLE_BLOCK_H_
#define COMMON_CODEPAGE_CP_TABLE_BLOCK_H_

#include <stdint.h>

// The value of a lookup that finds no mapping.
constexpr uint16_t CP_NO_MAPPING = 0xFFFF;

// b0, b1, b2, b3 before a block's entries.
constexpr uint32_t CP_BLOCK_HEAD_SIZE = 4;

// Entry i of a block, little-endian in the image (GCC and Clang read the two
// bytes as one load on a little-endian host).
inline uint32_t cp_block_entry(const unsigned char* block, uint32_t i) {
  const unsigned char* p = block + CP_BLOCK_HEAD_SIZE + 2 * i;
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

// Entries of the first range: one per low byte of a listed range, one for a
// run.
inline uint32_t cp_block_first_entries(const unsigned char* block) {
  return block[0] <= block[1] ? block[1] - block[0] + 1u : 1u;
}

// Entries of the second range; none when b2 is 0.
inline uint32_t cp_block_second_entries(const unsigned char* block) {
  if (block[2] == 0) return 0;
  return block[2] <= block[3] ? block[3] - block[2] + 1u : 1u;
}

// A run adds the distance from its start to its one entry. A sum that
// reaches 0xFFFF (a run starting at 0xFFFF, or one that would run past the
// last 16-bit value) has no mapping rather than wrapping round to a wrong
// character.
inline uint16_t cp_run_value(uint32_t sum) {
  return sum >= CP_NO_MAPPING ? CP_NO_MAPPING : static_cast<uint16_t>(sum);
}

// The value of low (a byte) in a block, or CP_NO_MAPPING. The first range
// is listed when b0 <= b1, else a run from b1 to b0; the second exists only
// when b2 is not 0 and is listed when b2 <= b3, else a run from b3 to b2.
// Each range test is one unsigned comparison: a low byte below the range
// start wraps round to a large distance.
inline uint16_t cp_block_value(const unsigned char* block, unsigned low) {
  const unsigned b0 = block[0];
  const unsigned b1 = block[1];
  if (b0 <= b1) {
    if (low - b0 <= b1 - b0) {
      return static_cast<uint16_t>(cp_block_entry(block, low - b0));
    }
  } else if (low - b1 <= b0 - b1) {
    return cp_run_value(cp_block_entry(block, 0) + (low - b1));
  }
  const unsigned b2 = block[2];
  const unsigned b3 = block[3];
  if (b2 == 0) return CP_NO_MAPPING;
  const uint32_t first = b0 <= b1 ? b1 - b0 + 1u : 1u;
  if (b2 <= b3) {
    if (low - b2 <= b3 - b2) {
      return static_cast<uint16_t>(cp_block_entry(block, first + low - b2));
    }
  } else if (low - b3 <= b2 - b3) {
    return cp_run_value(cp_block_entry(block, first) + (low - b3));
  }
  return CP_NO_MAPPING;
}

#endif  // COMMON_CODEPAGE_CP_TABLE_BLOCK_H_
