// Conversions through loaded code page tables: a CompUnicode text into code
// page bytes, and single characters in each direction. A code page value
// below 0x100 is one byte; from 0x100 up it is two, high byte first.
#include "common/codepage/conversions.h"

#include "common/props/compunicode.h"

uint32_t compunicode_to_cp(const cp_tables* tables, const unsigned char* source,
                           unsigned char* destination, uint32_t capacity,
                           unsigned char substitute, int32_t* flag) {
  // Callers load the tables first; an object that is not loaded cannot
  // convert, which 0 (never a size) reports.
  if (tables == nullptr || !tables->loaded()) return 0;
  // 64 bits, so that n + 2 cannot wrap whatever the capacity.
  uint64_t n = 0;
  int32_t substituted = 0;
  while (*source != 0) {
    uint16_t value =
        tables->lookup_from_unicode(compunicode_decode_unit(&source));
    if (value == CP_NO_MAPPING) {
      value = substitute;
      substituted = 1;
    }
    // Whole characters only: once one does not fit, n has passed the
    // capacity and nothing later is written either.
    if (value >= 0x100) {
      if (destination != nullptr && n + 2 <= capacity) {
        destination[n] = static_cast<unsigned char>(value >> 8);
        destination[n + 1] = static_cast<unsigned char>(value & 0xFFu);
      }
      n += 2;
    } else {
      if (destination != nullptr && n + 1 <= capacity) {
        destination[n] = static_cast<unsigned char>(value);
      }
      n += 1;
    }
  }
  if (destination != nullptr && n + 1 <= capacity) destination[n] = 0;
  if (flag != nullptr) *flag = substituted;
  return static_cast<uint32_t>(n + 1);
}

template <typename WideChar>
int wchar_to_cp(cp_tables* tables, WideChar character, unsigned char* out,
                unsigned char substitute, int32_t* flag) {
  if (tables == nullptr || !tables->load()) return 0;
  // The tables cover 16-bit values only. A wider character (a 32-bit wide
  // character beyond U+FFFF, or a negative one) is not cut to its low 16
  // bits, which would give an unrelated character: it has no mapping.
  const uint32_t code = static_cast<uint32_t>(character);
  uint16_t value =
      code > 0xFFFFu ? CP_NO_MAPPING
                     : tables->lookup_from_unicode(static_cast<uint16_t>(code));
  const int32_t substituted = value == CP_NO_MAPPING ? 1 : 0;
  if (substituted) value = substitute;
  if (flag != nullptr) *flag = substituted;
  if (value < 0x100) {
    out[0] = static_cast<unsigned char>(value);
    return 1;
  }
  out[0] = static_cast<unsigned char>(value >> 8);
  out[1] = static_cast<unsigned char>(value & 0xFFu);
  return 2;
}

template <typename WideChar>
int cp_to_wchar(cp_tables* tables, const unsigned char* p, WideChar* out,
                WideChar substitute, int32_t* flag) {
  if (tables == nullptr || !tables->load()) return 0;
  int32_t double_byte = 0;
  const uint16_t value = tables->lookup_to_unicode(p, &double_byte);
  // A zero byte has no mapping either: it becomes the substitute.
  const int32_t substituted = value == CP_NO_MAPPING ? 1 : 0;
  *out = substituted ? substitute : static_cast<WideChar>(value);
  if (flag != nullptr) *flag = substituted;
  return double_byte ? 2 : 1;
}

// tarvo's 16-bit units (char16_t; wchar_t on Windows, 16 bits there) and
// nlsprint's C library wide characters (32 bits on Linux).
template int wchar_to_cp<char16_t>(cp_tables*, char16_t, unsigned char*,
                                   unsigned char, int32_t*);
template int wchar_to_cp<wchar_t>(cp_tables*, wchar_t, unsigned char*,
                                  unsigned char, int32_t*);
template int cp_to_wchar<char16_t>(cp_tables*, const unsigned char*, char16_t*,
                                   char16_t, int32_t*);
template int cp_to_wchar<wchar_t>(cp_tables*, const unsigned char*, wchar_t*,
                                  wchar_t, int32_t*);
