// Reads the round-trip mapping of an ICU converter into a code_page_map:
// every BMP code point of the converter's round-trip set that converts to
// one or two bytes which convert back to it, in both directions, plus the
// lead bytes of the converter's byte structure. Optionally limited to a
// single-byte range and to double-byte areas, for a code page that is a part
// of a larger one.
#ifndef DEVTOOLS_MKCPTABLE_ICU_MAPPING_H_
#define DEVTOOLS_MKCPTABLE_ICU_MAPPING_H_

#include <stddef.h>

#include <vector>

#include "devtools/mkcptable/code_page_map.h"

struct byte_range {
  unsigned first = 0;
  unsigned last = 0;
};

// Two-byte characters whose lead byte and trail byte both lie in the ranges.
struct double_byte_area {
  byte_range lead;
  byte_range trail;
};

struct icu_limits {
  bool single_limited = false;
  byte_range single;                    // kept single bytes, when limited
  std::vector<double_byte_area> areas;  // empty: every two-byte character
};

struct icu_summary {
  unsigned single_bytes = 0;      // one-byte characters kept
  unsigned double_bytes = 0;      // two-byte characters kept
  unsigned empty_lead_bytes = 0;  // lead bytes with no character kept
  unsigned outside_limits = 0;    // round-trip characters left out by limits
  unsigned longer = 0;            // characters of three or more bytes
  unsigned supplementary = 0;     // round-trip code points above U+FFFF
};

// Fills map from the converter named converter (any ICU name or alias).
// A byte is a lead byte when the converter reads it as the start of a
// two-byte character; with areas given, only lead bytes of an area count.
// Returns 1, or 0 with a reason in error (cap bytes) when the converter does
// not open or has shift states (mkcptable writes stateless single- and
// double-byte code pages only).
[[nodiscard]] int read_icu_mapping(const char* converter,
                                   const icu_limits& limits, code_page_map* map,
                                   icu_summary* summary, char* error,
                                   size_t cap);

// Prints every converter ICU has, with its aliases, one a line.
void print_icu_converters(void);

#endif  // DEVTOOLS_MKCPTABLE_ICU_MAPPING_H_
