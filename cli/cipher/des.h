// DES (FIPS 46-3) on 8-byte blocks, CBC chaining over byte buffers, the CBC
// checksum and the derivation of a key from a pass phrase. Byte 0 of a block
// or key holds DES bits 1 to 8, bit 1 being its most significant bit; bit 0 of
// every key byte is the parity bit.
//
// Buffers are given as a base address and a byte offset from it. The module
// keeps no state: every routine works only on what it is handed.
#ifndef CLI_CIPHER_DES_H_
#define CLI_CIPHER_DES_H_

#include <stdint.h>

// Number of round keys, the size of each round-key block and of a block.
constexpr int DES_ROUNDS = 16;
constexpr int DES_ROUND_KEY_BYTES = 8;
constexpr uint32_t DES_BLOCK_BYTES = 8;

// A key schedule: 16 pointers, round 1 first, each to an 8-byte block that
// holds one round key. The caller allocates the array and the blocks and owns
// them; the routines below only fill or read the blocks. The layout of a round
// key inside its block is private to this module.
typedef unsigned char* des_schedule[DES_ROUNDS];

// Results of keySchedule.
constexpr int DES_KEY_OK = 0;
constexpr int DES_KEY_BAD_PARITY = -1;
constexpr int DES_KEY_WEAK = -2;

// Rewrites the 8 key bytes at key + offset so that each has an odd number of
// one bits; only bit 0 of a byte changes.
void fixParity(unsigned char* key, int32_t offset);

// Returns 1 when every one of the 8 key bytes has odd parity, else 0.
[[nodiscard]] int hasOddParity(const unsigned char* key, int32_t offset);

// Returns 1 when the 8 key bytes equal one of the 4 weak or 12 semi-weak DES
// keys in their odd-parity form, else 0.
[[nodiscard]] int isWeakKey(const unsigned char* key, int32_t offset);

// Fills the schedule's 16 blocks from the key at key + offset. Returns
// DES_KEY_OK; DES_KEY_BAD_PARITY when a key byte has even parity (tested
// first); DES_KEY_WEAK for a weak or semi-weak key. On a refusal the blocks
// are not written.
int keySchedule(const unsigned char* key, int32_t offset,
                unsigned char* const* schedule);

// Fills the schedule from any key, weak or of wrong parity (DES ignores the
// parity bits). A weak key is a poor key, not an unusable one: a conforming
// DES at the other end computes the same blocks with it. Callers that must
// always produce a result (key derivation, encrypting under a key someone
// else chose) use this where keySchedule refuses.
void keyScheduleUnchecked(const unsigned char* key, int32_t offset,
                          unsigned char* const* schedule);

// One DES block: reads 8 bytes at in + in_offset, writes 8 bytes at
// out + out_offset; the two may be the same bytes. Encrypts when encrypt is
// non-zero (round keys 1 to 16), else decrypts (16 to 1).
void blockCrypt(const unsigned char* in, int32_t in_offset, unsigned char* out,
                int32_t out_offset, const unsigned char* const* schedule,
                int encrypt);

// CBC over length bytes, starting from the 8-byte iv, which is only read.
// Encrypting reads exactly length bytes, zero-fills the final partial block
// and writes length rounded up to a multiple of 8. Decrypting reads length
// rounded up to a multiple of 8 and writes exactly length bytes. A length of
// 0 or less reads and writes nothing. Input and output may be the same
// buffer; other overlaps are not supported.
void cbcCrypt(const unsigned char* in, int32_t in_offset, unsigned char* out,
              int32_t out_offset, int32_t length,
              const unsigned char* const* schedule, const unsigned char* iv,
              int encrypt);

// CBC checksum: the last block of the CBC encryption of length bytes (final
// partial block zero-filled), 8 bytes written at out + out_offset. With a
// length of 0 or less the output is the iv itself.
void cbcMac(const unsigned char* in, int32_t in_offset, unsigned char* out,
            int32_t out_offset, int32_t length,
            const unsigned char* const* schedule, const unsigned char* iv);

// Derives an 8-byte, odd-parity DES key from a zero-terminated text: the 7 low
// bits of each byte are folded into 56 key bits, then the CBC checksum of the
// whole text (all 8 bits) under that key, with the key as IV, becomes the key.
// Never fails; the same text always gives the same key.
void passphraseKey(const char* text, unsigned char* key);

#endif  // CLI_CIPHER_DES_H_
