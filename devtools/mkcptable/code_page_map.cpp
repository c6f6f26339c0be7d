/*
 * Holds the two 65536-entry maps and the lead-byte flags that a table is written from, and keeps
 * them consistent as entries arrive. The constructor starts every entry at no mapping and no byte
 * as a lead byte. map_add checks an entry against both maps before writing either, so a rejected
 * entry leaves the map unchanged. Lead bytes come from two-byte entries or from map_mark_lead, and
 * map_check runs once the map is filled, because a byte can clash with a lead flag set after the
 * byte itself was mapped.
 */
#include "devtools/mkcptable/code_page_map.h"

#include <stdio.h>
#include <string.h>

code_page_map::code_page_map()
    : to_unicode(0x10000, MKCP_NO_MAPPING),
      from_unicode(0x10000, MKCP_NO_MAPPING) {
  memset(lead, 0, sizeof lead);
}

int map_add(code_page_map* map, uint32_t code_page_value,
            uint32_t unicode_value, map_direction direction, char* error,
            size_t cap) {
  if (code_page_value >= MKCP_NO_MAPPING || unicode_value >= MKCP_NO_MAPPING) {
    snprintf(error, cap,
             "values must lie in 0x0000..0xFFFE (0xFFFF means "
             "no mapping)");
    return 0;
  }
  // both sets both flags; to_unicode sets only to_u, from_unicode only from_u.
  const bool to_u = direction != map_direction::from_unicode;
  const bool from_u = direction != map_direction::to_unicode;
  const uint16_t cp = static_cast<uint16_t>(code_page_value);
  const uint16_t u = static_cast<uint16_t>(unicode_value);
  // Adding the same pair again passes both checks, so duplicate input lines are harmless; only a
  // different value is an error.
  if (to_u && map->to_unicode[cp] != MKCP_NO_MAPPING &&
      map->to_unicode[cp] != u) {
    snprintf(
        error, cap, "code page value 0x%04X already maps to U+%04X, not U+%04X",
        static_cast<unsigned>(cp), static_cast<unsigned>(map->to_unicode[cp]),
        static_cast<unsigned>(u));
    return 0;
  }
  if (from_u && map->from_unicode[u] != MKCP_NO_MAPPING &&
      map->from_unicode[u] != cp) {
    snprintf(
        error, cap, "U+%04X already maps to code page value 0x%04X, not 0x%04X",
        static_cast<unsigned>(u), static_cast<unsigned>(map->from_unicode[u]),
        static_cast<unsigned>(cp));
    return 0;
  }
  if (to_u) map->to_unicode[cp] = u;
  if (from_u) map->from_unicode[u] = cp;
  // For example 0x8140 marks lead[0x81]; single bytes set nothing, and lead[0] is never set here.
  if (cp >= 0x100) map->lead[cp >> 8] = true;
  return 1;
}

int map_mark_lead(code_page_map* map, uint32_t byte) {
  if (byte == 0 || byte > 0xFF) return 0;
  map->lead[byte] = true;
  return 1;
}

int map_check(const code_page_map& map, char* error, size_t cap) {
  // Starts at 1 because byte 0 is never marked a lead byte.
  for (unsigned b = 1; b < 256; ++b) {
    if (map.lead[b] && map.to_unicode[b] != MKCP_NO_MAPPING) {
      snprintf(error, cap,
               "byte 0x%02X is a lead byte and also a single-byte character "
               "(U+%04X)",
               b, static_cast<unsigned>(map.to_unicode[b]));
      return 0;
    }
  }
  // Catches single-byte targets of from-unicode-only entries, which the first loop cannot see in
  // to_unicode.
  for (uint32_t u = 0; u < 0x10000; ++u) {
    const uint16_t cp = map.from_unicode[u];
    if (cp < 0x100 && map.lead[cp]) {
      snprintf(error, cap,
               "U+%04X maps to byte 0x%02X alone, but that is a lead byte",
               static_cast<unsigned>(u), static_cast<unsigned>(cp));
      return 0;
    }
  }
  return 1;
}
