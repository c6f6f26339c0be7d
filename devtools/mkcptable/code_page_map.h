// The mapping a table file is written from: Unicode values of code page
// characters, code page values of Unicode values, and the lead bytes. Code
// page values below 0x100 are single bytes; from 0x100 up they are two bytes,
// high byte (the lead byte) first. 0xFFFF marks "no mapping" in both maps.
#ifndef DEVTOOLS_MKCPTABLE_CODE_PAGE_MAP_H_
#define DEVTOOLS_MKCPTABLE_CODE_PAGE_MAP_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

constexpr uint16_t MKCP_NO_MAPPING = 0xFFFF;

// Which maps an entry goes into.
enum class map_direction {
  both,          // code page value <-> Unicode value
  to_unicode,    // code page value -> Unicode value only
  from_unicode,  // Unicode value -> code page value only
};

struct code_page_map {
  code_page_map();

  std::vector<uint16_t> to_unicode;    // 65536, indexed by code page value
  std::vector<uint16_t> from_unicode;  // 65536, indexed by Unicode value
  bool lead[256];                      // byte starts two-byte characters
};

// Adds one mapping. Every two-byte code page value makes its high byte a
// lead byte. Returns 1, or 0 with a reason in error (cap bytes) when a value
// is above 0xFFFE or the entry contradicts one already added (another value
// for the same code page value or Unicode value).
[[nodiscard]] int map_add(code_page_map* map, uint32_t code_page_value,
                          uint32_t unicode_value, map_direction direction,
                          char* error, size_t cap);

// Makes byte a lead byte even without any character under it, so that a
// reader keeps two-byte characters of an unused lead byte together.
// Returns 0 for a byte outside 0x01..0xFF (0 cannot be a lead byte).
[[nodiscard]] int map_mark_lead(code_page_map* map, uint32_t byte);

// 1 when no lead byte is also used as a single-byte character, in either
// map (a byte cannot be both), else 0 with the first such byte named in
// error.
[[nodiscard]] int map_check(const code_page_map& map, char* error, size_t cap);

#endif  // DEVTOOLS_MKCPTABLE_CODE_PAGE_MAP_H_
