// Reads a text mapping into a code_page_map. One mapping per line:
//
//   0x41 0x0041          code page value and Unicode value, both directions
//   0x8140 0x3000 to     code page value -> Unicode value only
//   0xA5 0x00A5 from     Unicode value -> code page value only
//   lead 0x85            a lead byte with no character under it
//
// Numbers are hexadecimal with 0x; a code page value below 0x100 is one byte,
// from 0x100 up two bytes, high byte first. '#' starts a comment that runs to
// the end of the line; blank lines are skipped.
#ifndef DEVTOOLS_MKCPTABLE_TEXT_MAPPING_H_
#define DEVTOOLS_MKCPTABLE_TEXT_MAPPING_H_

#include <stddef.h>

#include "devtools/mkcptable/code_page_map.h"

// Adds the mappings of the file at path to map. Returns 1, or 0 with
// "path:line: reason" (or why the file cannot be read) in error (cap bytes)
// at the first line that is malformed, has a value out of range, or
// contradicts an earlier line.
[[nodiscard]] int read_text_mapping(const char* path, code_page_map* map,
                                    char* error, size_t cap);

#endif  // DEVTOOLS_MKCPTABLE_TEXT_MAPPING_H_
