/*
 * Builds a code_page_map from an ICU converter's round-trip mapping. read_icu_mapping opens the
 * converter, rejects types other than plain single- or multi-byte ones, switches both directions
 * to stop instead of substituting, and walks each range of the round-trip set through
 * add_code_point. That function keeps a code point only when its one or two bytes lie inside the
 * limits and decode back to exactly that code point. Afterwards lead bytes the converter has but
 * no kept character set are marked, restricted to the lead ranges of the areas, and lead bytes
 * with no character under them are counted. The summary is reset at each call.
 */
#include "devtools/mkcptable/icu_mapping.h"

#include <stdint.h>
#include <stdio.h>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/uset.h>

namespace {

bool in_range(const byte_range& range, unsigned byte) {
  return byte >= range.first && byte <= range.last;
}

bool in_areas(const icu_limits& limits, unsigned lead, unsigned trail) {
  // No areas means no limit, so every lead and trail pair counts.
  if (limits.areas.empty()) return true;
  for (const double_byte_area& area : limits.areas) {
    if (in_range(area.lead, lead) && in_range(area.trail, trail)) return true;
  }
  return false;
}

// Like in_areas but checks only the lead byte; it decides which lead bytes without kept characters
// may still be marked.
bool lead_in_areas(const icu_limits& limits, unsigned lead) {
  if (limits.areas.empty()) return true;
  for (const double_byte_area& area : limits.areas) {
    if (in_range(area.lead, lead)) return true;
  }
  return false;
}

// Decodes length bytes; returns ICU's status and the number of UTF-16 units
// in *units (the first ones in out).
UErrorCode decode(UConverter* converter, const char* bytes, int32_t length,
                  UChar* out, int32_t cap, int32_t* units) {
  UErrorCode status = U_ZERO_ERROR;
  *units = ucnv_toUChars(converter, out, cap, bytes, length, &status);
  return status;
}

// The converter reads byte as the start of a two-byte character: the byte
// alone is a truncated character, and some second byte completes it (a
// character, or a sequence without a mapping, but no longer truncated).
bool starts_two_bytes(UConverter* converter, unsigned byte) {
  UChar out[4];
  int32_t units;
  const char alone[1] = {static_cast<char>(byte)};
  // A byte that decodes alone, or fails for any other reason, is not a lead byte.
  if (decode(converter, alone, 1, out, 4, &units) != U_TRUNCATED_CHAR_FOUND) {
    return false;
  }
  // Up to 256 conversions per byte; returns at the first trail that ends the truncation, and a
  // byte whose every pair stays truncated is not a lead byte.
  for (unsigned trail = 0; trail < 256; ++trail) {
    const char pair[2] = {static_cast<char>(byte), static_cast<char>(trail)};
    if (decode(converter, pair, 2, out, 4, &units) != U_TRUNCATED_CHAR_FOUND) {
      return true;
    }
  }
  return false;
}

// Only these types are accepted by read_icu_mapping; any other converter type is refused with an
// error.
bool stateless_kind(UConverterType type) {
  return type == UCNV_SBCS || type == UCNV_DBCS || type == UCNV_MBCS ||
         type == UCNV_LATIN_1 || type == UCNV_US_ASCII;
}

// Adds the code point when it converts to one or two bytes, inside the
// limits, that convert back to it alone.
int add_code_point(UConverter* converter, UChar32 code_point,
                   const icu_limits& limits, code_page_map* map,
                   icu_summary* summary, char* error, size_t cap) {
  // The maps hold 16-bit values, so code points above U+FFFF are only counted.
  if (code_point > 0xFFFF) {
    ++summary->supplementary;
    return 1;
  }
  const UChar unit = static_cast<UChar>(code_point);
  char bytes[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      ucnv_fromUChars(converter, bytes, sizeof bytes, &unit, 1, &status);
  // Skipping a code point is not a failure, so this returns 1, not 0.
  if (U_FAILURE(status) || length < 1) return 1;  // not a round trip after all
  if (length > 2) {
    ++summary->longer;
    return 1;
  }
  const unsigned first = static_cast<unsigned char>(bytes[0]);
  const unsigned second =
      length == 2 ? static_cast<unsigned char>(bytes[1]) : 0;
  // With single limited to 00-7F, a code point encoding to the single byte 0xA1 falls outside;
  // with no single limit every single byte is inside.
  const bool inside =
      length == 1 ? !limits.single_limited || in_range(limits.single, first)
                  : in_areas(limits, first, second);
  if (!inside) {
    ++summary->outside_limits;
    return 1;
  }
  UChar back[4];
  int32_t units;
  // A code point is kept only if its bytes decode to this one unit, so bytes that read back as
  // something else never become a one-way entry.
  if (U_FAILURE(decode(converter, bytes, length, back, 4, &units)) ||
      units != 1 || back[0] != unit) {
    return 1;
  }
  // For example the bytes 0x81 0x40 become the code page value 0x8140.
  const uint32_t code_page_value = length == 1 ? first : (first << 8 | second);
  // Fails only when two code points claim the same bytes or the reverse; that error ends the whole
  // read.
  if (!map_add(map, code_page_value, unit, map_direction::both, error, cap)) {
    return 0;
  }
  // Bumps whichever counter matches the length.
  ++(length == 1 ? summary->single_bytes : summary->double_bytes);
  return 1;
}

}  // namespace

int read_icu_mapping(const char* converter_name, const icu_limits& limits,
                     code_page_map* map, icu_summary* summary, char* error,
                     size_t cap) {
  *summary = icu_summary();
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(converter_name, &status);
  if (U_FAILURE(status)) {
    snprintf(error, cap, "ICU has no converter \"%s\" (%s)", converter_name,
             u_errorName(status));
    return 0;
  }
  // Rejected before anything is read, so the map stays empty.
  if (!stateless_kind(ucnv_getType(converter))) {
    snprintf(error, cap,
             "converter \"%s\" is not a stateless single- or double-byte "
             "code page",
             converter_name);
    ucnv_close(converter);
    return 0;
  }
  // Stop at anything without a mapping instead of substituting.
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr,
                        nullptr, &status);
  // Status from setting the callbacks flows into ucnv_getUnicodeSet, so a failure there is
  // reported by the check below.
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr,
                      nullptr, &status);
  USet* set = uset_openEmpty();
  ucnv_getUnicodeSet(converter, set, UCNV_ROUNDTRIP_SET, &status);
  if (U_FAILURE(status)) {
    snprintf(error, cap, "converter \"%s\": no round-trip set (%s)",
             converter_name, u_errorName(status));
    uset_close(set);
    ucnv_close(converter);
    return 0;
  }

  int ok = 1;
  // Items are code point ranges or strings.
  const int32_t items = uset_getItemCount(set);
  for (int32_t i = 0; ok && i < items; ++i) {
    UChar32 first;
    UChar32 last;
    UErrorCode item_status = U_ZERO_ERROR;
    // Strings (length > 0) are sequences, not code points; skip them.
    if (uset_getItem(set, i, &first, &last, nullptr, 0, &item_status) != 0) {
      continue;
    }
    // ok stops both loops at the first map_add failure, leaving the map partly filled.
    for (UChar32 c = first; ok && c <= last; ++c) {
      ok = add_code_point(converter, c, limits, map, summary, error, cap);
    }
  }

  // lead[] already holds the high byte of every kept two-byte character; this adds the converter's
  // other lead bytes so a reader keeps their pairs together.
  for (unsigned byte = 1; ok && byte < 256; ++byte) {
    if (map->lead[byte] || !lead_in_areas(limits, byte)) continue;
    if (starts_two_bytes(converter, byte)) {
      if (!map_mark_lead(map, byte)) ok = 0;
    }
  }
  // Counts lead bytes with no to_unicode entry under any trail, such as those marked only by the
  // loop above.
  for (unsigned byte = 1; ok && byte < 256; ++byte) {
    if (!map->lead[byte]) continue;
    bool any = false;
    for (unsigned trail = 0; trail < 256 && !any; ++trail) {
      any = map->to_unicode[byte << 8 | trail] != MKCP_NO_MAPPING;
    }
    if (!any) ++summary->empty_lead_bytes;
  }
  // Reached on success and on a map_add failure alike.
  uset_close(set);
  ucnv_close(converter);
  return ok;
}

void print_icu_converters(void) {
  const int32_t count = ucnv_countAvailable();
  for (int32_t i = 0; i < count; ++i) {
    const char* name = ucnv_getAvailableName(i);
    UErrorCode status = U_ZERO_ERROR;
    const uint16_t aliases = ucnv_countAliases(name, &status);
    printf("%s", name);
    for (uint16_t a = 0; a < aliases; ++a) {
      // Reset before each alias, since ICU calls do nothing when handed a failed status.
      status = U_ZERO_ERROR;
      const char* alias = ucnv_getAlias(name, a, &status);
      if (U_SUCCESS(status) && alias) printf(" %s", alias);
    }
    printf("\n");
  }
}
