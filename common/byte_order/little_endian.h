// Unsigned 16- and 32-bit integers in little-endian byte order (least
// significant byte first), the order of the client's wire format and of the
// code page table files. Built and taken apart byte by byte, so the result
// is the same whatever the host's own order, and no alignment is needed.
#ifndef COMMON_BYTE_ORDER_LITTLE_ENDIAN_H_
#define COMMON_BYTE_ORDER_LITTLE_ENDIAN_H_

#include <stdint.h>

// Writes value as 2 bytes at out, low byte first.
inline void store_le16(unsigned char* out, uint16_t value) {
  out[0] = static_cast<unsigned char>(value & 0xFF);
  out[1] = static_cast<unsigned char>(value >> 8);
}

// Writes value as 4 bytes at out, least significant first.
inline void store_le32(unsigned char* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
  }
}

// The 2 bytes at in, low byte first.
inline uint16_t load_le16(const unsigned char* in) {
  return static_cast<uint16_t>(in[0] | (in[1] << 8));
}

// The 4 bytes at in, least significant first.
inline uint32_t load_le32(const unsigned char* in) {
  return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
         (static_cast<uint32_t>(in[2]) << 16) |
         (static_cast<uint32_t>(in[3]) << 24);
}

#endif  // COMMON_BYTE_ORDER_LITTLE_ENDIAN_H_
