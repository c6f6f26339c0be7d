// The conversions of whole texts: CompUnicode text into code page bytes, and
// code page text into wide characters; the single-character conversions are
// inline in conversions.h. A code page value below 0x100 is one byte; from
// 0x100 up it is two, high byte first.
#include "common/codepage/conversions.h"

#include <string.h>

#include "common/props/compunicode.h"

namespace {

// The code page values of a text's units in turn. A one-byte unit (ASCII,
// most of most texts) that has a one-byte code page value is looked up once
// per conversion, by its CompUnicode byte.
class unit_converter {
 public:
  unit_converter(const cp_tables* tables, unsigned char substitute)
      : tables_(tables), substitute_(substitute) {
    for (unsigned b = 0; b < 0x80; ++b) {
      const uint16_t value =
          tables->lookup_from_unicode(compunicode_groups.group[b]);
      one_byte_[b] = value < 0x100 ? static_cast<unsigned char>(value) : 0;
      has_one_byte_[b] = b != 0 && value < 0x100;
    }
  }

  // The code page byte of the one-byte unit at *source when it has one:
  // true, the byte in *out and *source stepped past it. Else false and
  // nothing changed, for next().
  bool next_one_byte(const unsigned char** source, unsigned char* out) const {
    const unsigned b = **source;
    if (b >= 0x80 || !has_one_byte_[b]) return false;
    *out = one_byte_[b];
    ++*source;
    return true;
  }

  // Decodes the unit at *source (not the terminator), steps past it and
  // returns its code page value, or the substitute.
  uint16_t next(const unsigned char** source) {
    const uint16_t value =
        tables_->lookup_from_unicode(compunicode_decode_unit(source));
    if (value != CP_NO_MAPPING) return value;
    substituted_ = 1;
    return substitute_;
  }

  int32_t substituted() const { return substituted_; }

 private:
  const cp_tables* tables_;
  unsigned char substitute_;
  int32_t substituted_ = 0;
  unsigned char one_byte_[0x80];
  bool has_one_byte_[0x80];
};

}  // namespace

uint32_t compunicode_to_cp(const cp_tables* tables, const unsigned char* source,
                           unsigned char* destination, uint32_t capacity,
                           unsigned char substitute, int32_t* flag) {
  // Callers load the tables first; an object that is not loaded cannot
  // convert, which 0 (never a size) reports.
  if (tables == nullptr || !tables->loaded()) return 0;
  unit_converter converter(tables, substitute);
  // 64 bits, so that n + 3 cannot wrap whatever the capacity.
  uint64_t n = 0;
  if (destination != nullptr) {
    // While n + 3 <= capacity a character is written without looking at its
    // width: always two bytes, the second one left over after a one-byte
    // character. That position is written again, by the next character
    // (which fits too) or by the terminator, so no byte is left that the
    // conversion would not write.
    while (n + 3 <= capacity) {
      if (converter.next_one_byte(&source, &destination[n])) {
        ++n;
        continue;
      }
      if (*source == 0) break;
      const uint32_t value = converter.next(&source);
      const bool two_bytes = value >= 0x100;
      destination[n] =
          static_cast<unsigned char>(two_bytes ? value >> 8 : value);
      destination[n + 1] = static_cast<unsigned char>(value & 0xFFu);
      n += two_bytes ? 2 : 1;
    }
    // Near the end: whole characters only. Once one does not fit, n has
    // passed the capacity and nothing later fits either.
    while (*source != 0) {
      const uint32_t value = converter.next(&source);
      if (value >= 0x100) {
        if (n + 2 > capacity) {
          n += 2;
          break;
        }
        destination[n] = static_cast<unsigned char>(value >> 8);
        destination[n + 1] = static_cast<unsigned char>(value & 0xFFu);
        n += 2;
      } else {
        if (n + 1 > capacity) {
          n += 1;
          break;
        }
        destination[n] = static_cast<unsigned char>(value);
        n += 1;
      }
    }
  }
  // What did not fit, or the whole text without a destination, is measured.
  while (*source != 0) n += converter.next(&source) >= 0x100 ? 2 : 1;
  if (destination != nullptr && n + 1 <= capacity) destination[n] = 0;
  if (flag != nullptr) *flag = converter.substituted();
  return static_cast<uint32_t>(n + 1);
}

namespace {

// Code page text to wide characters, through a table of the first bytes made
// for the call (with the call's substitute in it). Where there are enough
// bytes left they are taken CHUNK at a time, which lets a single-byte code
// page's loop run without a test per byte.
constexpr size_t CHUNK = 16;

// Below this many bytes making the table costs more than it saves.
constexpr size_t TABLE_WORTHWHILE = 2 * CHUNK;

// A first byte's entry: the value to store in the low 16 bits (the
// substitute's for a byte without a mapping), and these marks above them.
constexpr uint32_t SUBSTITUTED = 0x10000;
constexpr uint32_t LEADS = 0x20000;
constexpr uint32_t VALUE_BITS = 0xFFFF;

// Every byte of an 8-byte word at once: a zero byte makes the result
// nonzero (the usual word-at-a-time test, exact for the word as a whole).
constexpr uint64_t LOW_BITS = 0x0101010101010101u;
constexpr uint64_t HIGH_BITS = 0x8080808080808080u;
inline uint64_t zero_bytes(uint64_t word) {
  return (word - LOW_BITS) & ~word & HIGH_BITS;
}

// The value a lead byte's row gives for "look again": no mapping, a row not
// expanded for this call yet, or the one real value 0xFFFE.
constexpr uint16_t LOOK_AGAIN = 0xFFFE;

struct look_again_row {
  uint16_t values[256];
  constexpr look_again_row() : values() {
    for (uint16_t& value : values) value = LOOK_AGAIN;
  }
};
constexpr look_again_row LOOK_AGAIN_ROW;

class first_byte_table {
 public:
  first_byte_table(const cp_tables& tables, uint32_t substitute)
      : tables_(tables), substitute_(substitute) {
    for (unsigned c = 0; c < 256; ++c) {
      const uint32_t first = tables.first_byte(static_cast<unsigned char>(c));
      const bool leads = first == cp_tables::LEAD_BYTE;
      any_lead_ = any_lead_ || leads;
      // A lead byte's entry serves when it is the input's last byte, where
      // it has no second byte: the substitute.
      entries_[c] = first == CP_NO_MAPPING ? SUBSTITUTED | substitute
                    : leads                ? LEADS | SUBSTITUTED | substitute
                                           : first;
      values_[c] = static_cast<uint16_t>(entries_[c] & VALUE_BITS);
      rows_[c] = LOOK_AGAIN_ROW.values;
      // The zero byte never maps.
      only_zero_unmapped_ =
          only_zero_unmapped_ && (c == 0 || first != CP_NO_MAPPING);
    }
  }

  bool any_lead() const { return any_lead_; }

  // The CHUNK bytes at p, in a code page without lead bytes, into out; adds
  // the marks of what it stored to *seen.
  template <typename WideChar>
  void convert_singles(const unsigned char* p, WideChar* out,
                       uint32_t* seen) const {
    if (only_zero_unmapped_) {
      // Only a zero byte is substituted: the words show it, and the loop
      // stores values without marks.
      uint64_t words[2];
      memcpy(words, p, sizeof words);
      if ((zero_bytes(words[0]) | zero_bytes(words[1])) != 0) {
        *seen |= SUBSTITUTED;
      }
      for (size_t k = 0; k < CHUNK; ++k) {
        out[k] = static_cast<WideChar>(values_[p[k]]);
      }
      return;
    }
    uint32_t marks = 0;
    for (size_t k = 0; k < CHUNK; ++k) {
      const uint32_t entry = entries_[p[k]];
      marks |= entry;
      out[k] = static_cast<WideChar>(entry & VALUE_BITS);
    }
    *seen |= marks;
  }

  // One character at p, whose next byte p[1] is readable, into *out;
  // returns the byte after the character.
  template <typename WideChar>
  const unsigned char* convert_step(const unsigned char* p, WideChar* out,
                                    uint32_t* seen) {
    const unsigned first = p[0];
    const uint32_t entry = entries_[first];
    if ((entry & LEADS) == 0) {
      *out = static_cast<WideChar>(entry & VALUE_BITS);
      *seen |= entry;
      return p + 1;
    }
    uint32_t value = rows_[first][p[1]];
    if (value >= LOOK_AGAIN) value = look_again(p, seen);
    *out = static_cast<WideChar>(value);
    return p + 2;
  }

  // One character at p (before end) into *out, the input's last byte
  // included; returns the byte after it.
  template <typename WideChar>
  const unsigned char* convert_character(const unsigned char* p,
                                         const unsigned char* end,
                                         WideChar* out, uint32_t* seen) {
    if (p + 1 < end) return convert_step(p, out, seen);
    // The last byte: a lead byte here has no second byte in the input.
    const uint32_t entry = entries_[*p];
    *out = static_cast<WideChar>(entry & VALUE_BITS);
    *seen |= entry;
    return p + 1;
  }

  // Counts the characters from p to end and adds the marks of what they
  // would store to *seen.
  size_t count_characters(const unsigned char* p, const unsigned char* end,
                          uint32_t* seen) {
    if (!any_lead_) {
      uint32_t marks = 0;
      for (const unsigned char* q = p; q < end; ++q) marks |= entries_[*q];
      *seen |= marks;
      return static_cast<size_t>(end - p);
    }
    size_t n = 0;
    uint16_t scratch;
    for (; p < end; ++n) p = convert_character(p, end, &scratch, seen);
    return n;
  }

 private:
  // The slow half of a two-byte step: the value of the two-byte character
  // at p from the tables (expanding the lead byte's row on its first use
  // in this call), or the substitute with its mark.
  uint32_t look_again(const unsigned char* p, uint32_t* seen) {
    const unsigned char first = p[0];
    if (rows_[first] == LOOK_AGAIN_ROW.values) {
      // Without memory for the row every step of this lead comes back here.
      const uint16_t* row = tables_.lead_values(first);
      if (row != nullptr) rows_[first] = row;
    }
    const uint16_t value = tables_.lookup_to_unicode(p, nullptr);
    if (value != CP_NO_MAPPING) return value;
    *seen |= SUBSTITUTED;
    return substitute_;
  }

  const cp_tables& tables_;
  uint32_t substitute_;
  bool any_lead_ = false;
  bool only_zero_unmapped_ = true;
  uint32_t entries_[256];
  uint16_t values_[256];
  const uint16_t* rows_[256];
};

// The same conversion a character at a time, straight from the tables: for
// short texts, and for a substitute beyond 16 bits (possible only with a
// 32-bit wide character), which an entry cannot hold.
template <typename WideChar>
size_t convert_by_character(const cp_tables& tables,
                            const unsigned char* source, size_t size,
                            WideChar* destination, size_t capacity,
                            WideChar substitute, int32_t* flag) {
  const unsigned char* p = source;
  const unsigned char* const end = source + size;
  size_t n = 0;
  int32_t substituted = 0;
  while (p < end) {
    WideChar character = substitute;
    if (tables.first_byte(*p) == cp_tables::LEAD_BYTE && p + 1 == end) {
      substituted = 1;
      ++p;
    } else {
      int32_t double_byte = 0;
      const uint16_t value = tables.lookup_to_unicode(p, &double_byte);
      if (value == CP_NO_MAPPING) {
        substituted = 1;
      } else {
        character = static_cast<WideChar>(value);
      }
      p += double_byte ? 2 : 1;
    }
    if (destination != nullptr && n < capacity) destination[n] = character;
    ++n;
  }
  if (destination != nullptr && n < capacity) destination[n] = 0;
  if (flag != nullptr) *flag = substituted;
  return n + 1;
}

}  // namespace

template <typename WideChar>
size_t cp_text_to_wchar(cp_tables* tables, const unsigned char* source,
                        size_t size, WideChar* destination, size_t capacity,
                        WideChar substitute, int32_t* flag) {
  if (tables == nullptr || !(tables->loaded() || tables->load())) return 0;
  const uint32_t wide_substitute = static_cast<uint32_t>(substitute);
  if (size < TABLE_WORTHWHILE || wide_substitute > VALUE_BITS) {
    return convert_by_character(*tables, source, size, destination, capacity,
                                substitute, flag);
  }
  first_byte_table table(*tables, wide_substitute);
  const unsigned char* p = source;
  const unsigned char* const end = source + size;
  size_t n = 0;
  uint32_t seen = 0;
  if (destination != nullptr) {
    // A chunk's characters (at most one per byte) fit while there is room
    // for CHUNK of them.
    if (!table.any_lead()) {
      while (static_cast<size_t>(end - p) >= CHUNK && capacity - n >= CHUNK) {
        table.convert_singles(p, destination + n, &seen);
        p += CHUNK;
        n += CHUNK;
      }
    } else {
      // More than CHUNK bytes left keeps the byte after the chunk readable,
      // for a lead byte at its end.
      while (static_cast<size_t>(end - p) > CHUNK && capacity - n >= CHUNK) {
        const unsigned char* const chunk_end = p + CHUNK;
        while (p < chunk_end) {
          p = table.convert_step(p, destination + n, &seen);
          ++n;
        }
      }
    }
    while (p < end && n < capacity) {
      p = table.convert_character(p, end, destination + n, &seen);
      ++n;
    }
    if (n < capacity) destination[n] = 0;
  }
  // What did not fit, or the whole text without a destination, is counted.
  n += table.count_characters(p, end, &seen);
  if (flag != nullptr) *flag = (seen & SUBSTITUTED) != 0 ? 1 : 0;
  return n + 1;
}

template size_t cp_text_to_wchar<char16_t>(cp_tables*, const unsigned char*,
                                           size_t, char16_t*, size_t, char16_t,
                                           int32_t*);
template size_t cp_text_to_wchar<wchar_t>(cp_tables*, const unsigned char*,
                                          size_t, wchar_t*, size_t, wchar_t,
                                          int32_t*);

namespace {

// Writes a code page value (not CP_NO_MAPPING) as two bytes at out, the
// second one left over after a one-byte value, and returns its width: 1 or
// 2. Arithmetic rather than a test, so that a text mixing both widths (as
// Japanese does) costs no mispredicted branches.
inline uint32_t put_two(uint32_t value, unsigned char* out) {
  const uint32_t two_bytes = (value + 0xFF00u) >> 16;
  const uint32_t low = value & 0xFFu;
  const uint32_t high = value >> 8;
  out[0] = static_cast<unsigned char>(low ^ ((low ^ high) & (0u - two_bytes)));
  out[1] = static_cast<unsigned char>(low);
  return 1 + two_bytes;
}

// The code page value of one wide character, as wchar_to_cp finds it, or
// the substitute with *substituted set.
template <typename WideChar>
inline uint32_t value_of(const cp_tables& tables, WideChar character,
                         unsigned char substitute, int32_t* substituted) {
  const uint16_t value = cp_value_of_wide(tables, character);
  if (value != CP_NO_MAPPING) return value;
  *substituted = 1;
  return substitute;
}

}  // namespace

template <typename WideChar>
size_t wchar_text_to_cp(cp_tables* tables, const WideChar* source, size_t count,
                        unsigned char* destination, size_t capacity,
                        unsigned char substitute, int32_t* flag) {
  if (tables == nullptr || !(tables->loaded() || tables->load())) return 0;
  int32_t substituted = 0;
  size_t i = 0;
  size_t n = 0;
  if (destination != nullptr) {
    // With room for three more bytes every character is written as two, as
    // in compunicode_to_cp: the byte left over is written again by what
    // follows. Where the code page has lead bytes, and so texts that mix
    // widths, without a test of the width; elsewhere a test, which the
    // processor then always predicts, costs less than a second store.
    const bool mixed_widths = tables->to_unicode_count() > 1;
    while (i < count && capacity >= 3 && n <= capacity - 3) {
      const uint32_t value =
          value_of(*tables, source[i++], substitute, &substituted);
      if (mixed_widths) {
        n += put_two(value, &destination[n]);
      } else if (value < 0x100) {
        destination[n++] = static_cast<unsigned char>(value);
      } else {
        destination[n++] = static_cast<unsigned char>(value >> 8);
        destination[n++] = static_cast<unsigned char>(value & 0xFFu);
      }
    }
    // Near the end: whole characters only.
    while (i < count) {
      const uint32_t value =
          value_of(*tables, source[i++], substitute, &substituted);
      const size_t width = value >= 0x100 ? 2 : 1;
      if (capacity - n < width) {
        n += width;
        break;
      }
      if (width == 2) destination[n++] = static_cast<unsigned char>(value >> 8);
      destination[n++] = static_cast<unsigned char>(value & 0xFFu);
    }
  }
  // What did not fit, or the whole text without a destination, is measured.
  for (; i < count; ++i) {
    n +=
        value_of(*tables, source[i], substitute, &substituted) >= 0x100 ? 2 : 1;
  }
  if (destination != nullptr && n < capacity) destination[n] = 0;
  if (flag != nullptr) *flag = substituted;
  return n + 1;
}

template size_t wchar_text_to_cp<char16_t>(cp_tables*, const char16_t*, size_t,
                                           unsigned char*, size_t,
                                           unsigned char, int32_t*);
template size_t wchar_text_to_cp<wchar_t>(cp_tables*, const wchar_t*, size_t,
                                          unsigned char*, size_t, unsigned char,
                                          int32_t*);
