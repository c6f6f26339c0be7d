// The conversion of a CompUnicode text into code page bytes; the
// single-character conversions are inline in conversions.h. A code page
// value below 0x100 is one byte; from 0x100 up it is two, high byte first.
#include "common/codepage/conversions.h"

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
