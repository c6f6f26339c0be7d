// Writes a code page table file (doc/code_page_tables.md) from a mapping:
// the 80-byte header with both presence bitmaps, then the to-Unicode blocks,
// then the from-Unicode blocks. Little-endian on every host; the same mapping
// always gives the same bytes.
#ifndef DEVTOOLS_MKCPTABLE_TABLE_WRITER_H_
#define DEVTOOLS_MKCPTABLE_TABLE_WRITER_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "devtools/mkcptable/code_page_map.h"

// Largest table the Windows loader takes (its shared-memory object).
constexpr uint32_t MKCP_TABLE_MAX = 0x40000;

// The range block for the 256 entries under one index (MKCP_NO_MAPPING for
// an unmapped low byte), appended to out. Of one listed range, one run, or
// two ranges split between two mapped low bytes, it picks the one with the
// fewest entries (ties: one range, then the lowest split). All-unmapped
// entries give the block of one listed entry 0xFFFF.
void append_block(const uint16_t* entries, std::vector<unsigned char>* out);

// The whole table file for map into out. The to-Unicode map has block 0
// when any single byte is mapped and one block per lead byte (also a lead
// byte with nothing under it); the from-Unicode map has a block for each
// Unicode high byte with a mapping. Returns 1, or 0 with a reason in error
// (cap bytes) when the map does not hold together (map_check) or the table
// would exceed MKCP_TABLE_MAX bytes.
[[nodiscard]] int build_table(const code_page_map& map,
                              std::vector<unsigned char>* out, char* error,
                              size_t cap);

#endif  // DEVTOOLS_MKCPTABLE_TABLE_WRITER_H_
