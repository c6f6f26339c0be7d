// The conversion of a CompUnicode text into code page bytes; the
// single-character conversions are inline in conversions.h. A code page
// value below 0x100 is one byte; from 0x100 up it is two, high byte first.
#include "common/codepage/conversions.h"

#include "common/props/compunicode.h"

namespace {

// A block in which nothing has a mapping: a run over the low bytes 0 and 1
// whose one entry is 0xFFFF, and no second range. It stands in for a
// missing block 0, so that one-byte units need no test for it.
const unsigned char kNoMappingBlock[] = {1, 0, 0, 0, 0xFF, 0xFF};

// The code page values of a text's units in turn. The block count and array
// are copied out of the tables, and block 0's bounds read once: the bytes
// written meanwhile might alias them as far as the compiler knows, and it
// would read them again per character.
class unit_converter {
 public:
  unit_converter(const cp_tables* tables, unsigned char substitute)
      : blocks_(tables->from_unicode_blocks()),
        count_(tables->from_unicode_count()),
        block0_(count_ > 0 && blocks_[0] != nullptr ? blocks_[0]
                                                    : kNoMappingBlock),
        substitute_(substitute) {}

  // Decodes the unit at *source (not the terminator), steps past it and
  // returns its code page value, or the substitute. A one-byte unit (ASCII,
  // most of most texts) has high byte 0 and goes straight to block 0.
  uint16_t next(const unsigned char** source) {
    const unsigned char* p = *source;
    uint16_t value;
    if ((p[0] & 0x80u) == 0) {
      *source = p + 1;
      value = block0_.value(compunicode_groups.group[p[0]]);
    } else {
      const uint16_t unit = compunicode_decode_unit(source);
      const unsigned high = unit >> 8;
      const unsigned char* block = high < count_ ? blocks_[high] : nullptr;
      value = block != nullptr ? cp_block_value(block, unit & 0xFFu)
                               : CP_NO_MAPPING;
    }
    if (value != CP_NO_MAPPING) return value;
    substituted_ = 1;
    return substitute_;
  }

  int32_t substituted() const { return substituted_; }

 private:
  const unsigned char* const* blocks_;
  uint32_t count_;
  cp_block_reader block0_;
  unsigned char substitute_;
  int32_t substituted_ = 0;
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
    while (*source != 0 && n + 3 <= capacity) {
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
