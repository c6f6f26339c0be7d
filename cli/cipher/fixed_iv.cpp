#include "cli/cipher/fixed_iv.h"

#include <stdint.h>

void fixed_iv(unsigned char* iv) {
  // Built at run time from two constant words, most significant byte first:
  // 51 3A C7 0E 92 6B F4 28.
  const uint32_t high = 0x513AC70Eu;
  const uint32_t low = 0x926BF428u;
  for (int i = 0; i < 4; ++i) {
    iv[i] = (unsigned char)(high >> (24 - 8 * i));
    iv[4 + i] = (unsigned char)(low >> (24 - 8 * i));
  }
}
