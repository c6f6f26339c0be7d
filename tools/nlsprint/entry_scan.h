// Finds one entry of a properties text without reading every entry into a
// table: a catalog holds thousands of messages and a run wants one. The
// scan knows only where entries begin and end (blanks and line ends
// between entries, comment lines, the key's end, a value's escaped line
// ends); the properties parser reads the entry it finds, so the value
// comes out exactly as a load of the whole text would give it.
#ifndef TOOLS_NLSPRINT_ENTRY_SCAN_H_
#define TOOLS_NLSPRINT_ENTRY_SCAN_H_

#include <stddef.h>
#include <wchar.h>

// Looks for the entries of key in the size bytes at text (each byte one
// character 0-255). Returns 1 and the last such entry, from the first
// character of its key to the end of its value, as [*start, *end); 0 when
// the text has none. The last one is the one a whole load keeps.
[[nodiscard]] int find_last_entry(const unsigned char* text, size_t size,
                                  const wchar_t* key, size_t* start,
                                  size_t* end);

#endif  // TOOLS_NLSPRINT_ENTRY_SCAN_H_
