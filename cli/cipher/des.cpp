// DES after FIPS 46-3 with combined S-box/P tables. Inside the rounds each
// 32-bit half is kept rotated left by one bit and beside a copy rotated four
// bits further, in one 64-bit word, so that the eight 6-bit groups of the
// expansion E are cut out with shifts alone and no bit is moved twice. CBC
// encryption is one long chain of dependent rounds: everything is arranged
// to keep that chain short.
#include "cli/cipher/des.h"

#include <string.h>

namespace {

// ---------------------------------------------------------------------------
// FIPS 46-3 tables, in the standard's own numbering (bit 1 first).

constexpr unsigned char SBOX[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

constexpr unsigned char P_PERMUTATION[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr unsigned char PC1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr unsigned char PC2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr unsigned char SHIFTS[16] = {1, 1, 2, 2, 2, 2, 2, 2,
                                      1, 2, 2, 2, 2, 2, 2, 1};

// FIPS PUB 74: the 4 weak and 12 semi-weak keys, odd parity.
constexpr unsigned char WEAK_KEYS[16][8] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
    {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
    {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E},
    {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE},
    {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
    {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1},
    {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
    {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1},
    {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
    {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE},
    {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
    {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E},
    {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
    {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE},
    {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1},
};

// ---------------------------------------------------------------------------
// Combined tables. Inside the rounds a half is carried in a 64-bit word in
// "wide form": the half, rotated left by one bit, in the low 32 bits, and the
// same rotated right by four more bits in the high 32 bits. The eight 6-bit
// groups of the expansion E then sit in the low bits of the word's eight
// bytes (groups 2, 4, 6, 8 in the low half, 1, 3, 5, 7 in the high half), so
// a round cuts them out with shifts alone. SP_TABLES[i][v] is the output of
// S-box i + 1 for the 6-bit input v, moved through P, in the same wide form:
// one XOR of looked-up words updates both copies, and no rotation lies on
// the chain from one round to the next. Built at compile time.

constexpr uint32_t rotl(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}
constexpr uint32_t rotr(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

// A half in rotated form (see above) in wide form.
constexpr uint64_t wide(uint32_t x) { return (uint64_t)rotr(x, 4) << 32 | x; }

struct SpTables {
  uint64_t t[8][256];
};

constexpr SpTables make_sp_tables() {
  SpTables sp{};
  for (int box = 0; box < 8; ++box) {
    for (int v = 0; v < 64; ++v) {
      // The outer bits (1 and 6) choose the row, the inner four the column.
      int row = ((v >> 4) & 2) | (v & 1);
      int col = (v >> 1) & 0xF;
      uint32_t s = SBOX[box][row * 16 + col];
      // S-box 1 feeds bits 1-4 of P's input; bit k sits at position 32 - k.
      uint32_t pre = s << (4 * (7 - box));
      uint32_t post = 0;
      for (int j = 0; j < 32; ++j) {
        uint32_t bit = (pre >> (32 - P_PERMUTATION[j])) & 1;
        post |= bit << (31 - j);
      }
      // Indexed by a whole byte: the two bits above the group are other bits
      // of the half, and ignoring them here saves a mask in every lookup.
      for (int high = 0; high < 4; ++high)
        sp.t[box][high << 6 | v] = wide(rotl(post, 1));
    }
  }
  return sp;
}

constexpr SpTables SP_TABLES = make_sp_tables();

// ---------------------------------------------------------------------------
// Block words: byte 0 is the most significant byte of the left word.

inline uint32_t load_be32(const unsigned char* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 |
         (uint32_t)p[3];
}

inline void store_be32(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)(v >> 24);
  p[1] = (unsigned char)(v >> 16);
  p[2] = (unsigned char)(v >> 8);
  p[3] = (unsigned char)v;
}

// The initial permutation as five exchanges of bit groups between the two
// words; it leaves both halves rotated left by one, as the rounds want them.
inline void initial_permutation(uint32_t& l, uint32_t& r) {
  uint32_t t;
  t = ((l >> 4) ^ r) & 0x0F0F0F0Fu;
  r ^= t;
  l ^= t << 4;
  t = ((l >> 16) ^ r) & 0x0000FFFFu;
  r ^= t;
  l ^= t << 16;
  t = ((r >> 2) ^ l) & 0x33333333u;
  l ^= t;
  r ^= t << 2;
  t = ((r >> 8) ^ l) & 0x00FF00FFu;
  l ^= t;
  r ^= t << 8;
  r = rotl(r, 1);
  t = (l ^ r) & 0xAAAAAAAAu;
  l ^= t;
  r ^= t;
  l = rotl(l, 1);
}

// The exact inverse of initial_permutation, step by step in reverse.
inline void final_permutation(uint32_t& l, uint32_t& r) {
  uint32_t t;
  l = rotr(l, 1);
  t = (l ^ r) & 0xAAAAAAAAu;
  l ^= t;
  r ^= t;
  r = rotr(r, 1);
  t = ((r >> 8) ^ l) & 0x00FF00FFu;
  l ^= t;
  r ^= t << 8;
  t = ((r >> 2) ^ l) & 0x33333333u;
  l ^= t;
  r ^= t << 2;
  t = ((l >> 16) ^ r) & 0x0000FFFFu;
  r ^= t;
  l ^= t << 16;
  t = ((l >> 4) ^ r) & 0x0F0F0F0Fu;
  r ^= t;
  l ^= t << 4;
}

// Round keys in working form, one word per round, laid out like a wide half
// XORed with it: the key bits of groups 1, 3, 5, 7 in the high 32 bits and
// those of groups 2, 4, 6, 8 in the low 32, each 6-bit group in the low bits
// of one byte, most significant byte first. The entry after the last round is
// 0: the rounds read one key ahead.
struct RoundKeys {
  uint64_t k[DES_ROUNDS + 1];
};

// One round: x is the half the round reads, in wide form, XORed with the
// round key; into is the half the round updates, XORed already with the key
// of the next round. Returns into ^ f(x), the next round's x, so the key
// costs the chain of rounds nothing. The eight lookups are independent and
// combine as a balanced tree (a chain of XORs would put eight dependent
// steps on the chain); `into` joins the pair whose bytes are cut out first.
inline uint64_t des_round(uint64_t x, uint64_t into) {
  const uint64_t a =
      (into ^ SP_TABLES.t[7][x & 0xFF]) ^ SP_TABLES.t[5][(x >> 8) & 0xFF];
  const uint64_t b =
      SP_TABLES.t[3][(x >> 16) & 0xFF] ^ SP_TABLES.t[1][(x >> 24) & 0xFF];
  const uint64_t c =
      SP_TABLES.t[6][(x >> 32) & 0xFF] ^ SP_TABLES.t[4][(x >> 40) & 0xFF];
  const uint64_t d = SP_TABLES.t[2][(x >> 48) & 0xFF] ^ SP_TABLES.t[0][x >> 56];
  return (a ^ b) ^ (c ^ d);
}

// Sixteen rounds on wide halves already through the initial permutation. A
// round's result is the updated half XORed with the next key; the half itself
// is recovered off the chain. The halves come out unswapped: the caller
// passes (r, l) to the final permutation, which is DES's last exchange.
inline void des_rounds(uint64_t& l, uint64_t& r, const RoundKeys& keys) {
  const uint64_t* k = keys.k;
  uint64_t x = r ^ k[0];
  for (int i = 0; i < DES_ROUNDS; i += 2) {
    x = des_round(x, l ^ k[i + 1]);
    l = x ^ k[i + 1];
    x = des_round(x, r ^ k[i + 2]);
    r = x ^ k[i + 2];
  }
}

// The same on two independent blocks side by side, to keep the processor's
// units busy where blocks do not depend on each other.
inline void des_rounds2(uint64_t& l0, uint64_t& r0, uint64_t& l1, uint64_t& r1,
                        const RoundKeys& keys) {
  const uint64_t* k = keys.k;
  uint64_t x0 = r0 ^ k[0];
  uint64_t x1 = r1 ^ k[0];
  for (int i = 0; i < DES_ROUNDS; i += 2) {
    x0 = des_round(x0, l0 ^ k[i + 1]);
    x1 = des_round(x1, l1 ^ k[i + 1]);
    l0 = x0 ^ k[i + 1];
    l1 = x1 ^ k[i + 1];
    x0 = des_round(x0, r0 ^ k[i + 2]);
    x1 = des_round(x1, r1 ^ k[i + 2]);
    r0 = x0 ^ k[i + 2];
    r1 = x1 ^ k[i + 2];
  }
}

// Copies the schedule into working form, in the order the direction needs.
inline void load_round_keys(const unsigned char* const* schedule, int encrypt,
                            RoundKeys& keys) {
  for (int i = 0; i < DES_ROUNDS; ++i) {
    int from = encrypt ? i : DES_ROUNDS - 1 - i;
    memcpy(&keys.k[i], schedule[from], DES_ROUND_KEY_BYTES);
  }
  keys.k[DES_ROUNDS] = 0;
}

// One block in external byte order: in and out words are plain block words.
inline void crypt_words(uint32_t& l, uint32_t& r, const RoundKeys& keys) {
  initial_permutation(l, r);
  uint64_t wl = wide(l), wr = wide(r);
  des_rounds(wl, wr, keys);
  l = (uint32_t)wr;
  r = (uint32_t)wl;
  final_permutation(l, r);
}

// Reads up to 8 bytes, zero-filling a partial block.
inline void load_block(const unsigned char* p, uint32_t avail, uint32_t& l,
                       uint32_t& r) {
  if (avail >= DES_BLOCK_BYTES) {
    l = load_be32(p);
    r = load_be32(p + 4);
    return;
  }
  unsigned char tmp[DES_BLOCK_BYTES] = {0};
  memcpy(tmp, p, avail);
  l = load_be32(tmp);
  r = load_be32(tmp + 4);
}

// Writes min(avail, 8) bytes of a block.
inline void store_block(unsigned char* p, uint32_t avail, uint32_t l,
                        uint32_t r) {
  if (avail >= DES_BLOCK_BYTES) {
    store_be32(p, l);
    store_be32(p + 4, r);
    return;
  }
  unsigned char tmp[DES_BLOCK_BYTES];
  store_be32(tmp, l);
  store_be32(tmp + 4, r);
  memcpy(p, tmp, avail);
}

// CBC encryption, also the checksum's engine. The chaining value is kept in
// the permuted domain, in wide form: the initial permutation of (plaintext
// XOR previous ciphertext) is IP(plaintext) XOR the previous block's round
// output, so the chain runs through the rounds only and both permutations of
// a block stay off it. Writes each block to out unless out is null; leaves the
// last block's initial permutation in (cl, cr), for the checksum.
void cbc_encrypt(const unsigned char* in, unsigned char* out, uint32_t length,
                 const RoundKeys& keys, const unsigned char* iv, uint32_t& cl,
                 uint32_t& cr) {
  // The first block takes the IV before its permutation: one permutation
  // instead of two at the head of the chain.
  uint32_t vl = load_be32(iv);
  uint32_t vr = load_be32(iv + 4);
  uint64_t wl = 0, wr = 0;
  uint32_t done = 0;
  while (done < length) {
    uint32_t l, r;
    load_block(in + done, length - done, l, r);
    l ^= vl;
    r ^= vr;
    vl = vr = 0;
    initial_permutation(l, r);
    uint64_t nl = wide(l) ^ wl;
    uint64_t nr = wide(r) ^ wr;
    des_rounds(nl, nr, keys);
    // The ciphertext is FP(r, l), whose initial permutation is (r, l).
    wl = nr;
    wr = nl;
    if (out) {
      uint32_t ol = (uint32_t)nr, or_ = (uint32_t)nl;
      final_permutation(ol, or_);
      store_be32(out + done, ol);
      store_be32(out + done + 4, or_);
    }
    done += length - done < DES_BLOCK_BYTES ? length - done : DES_BLOCK_BYTES;
  }
  cl = (uint32_t)wl;
  cr = (uint32_t)wr;
}

// CBC decryption. Blocks do not depend on each other here, so two run side by
// side.
void cbc_decrypt(const unsigned char* in, unsigned char* out, uint32_t length,
                 const RoundKeys& keys, const unsigned char* iv) {
  uint32_t pl = load_be32(iv);
  uint32_t pr = load_be32(iv + 4);
  uint32_t done = 0;
  while (length - done >= 2 * DES_BLOCK_BYTES) {
    uint32_t xl0 = load_be32(in + done), xr0 = load_be32(in + done + 4);
    uint32_t xl1 = load_be32(in + done + 8), xr1 = load_be32(in + done + 12);
    uint32_t l0 = xl0, r0 = xr0, l1 = xl1, r1 = xr1;
    initial_permutation(l0, r0);
    initial_permutation(l1, r1);
    uint64_t wl0 = wide(l0), wr0 = wide(r0), wl1 = wide(l1), wr1 = wide(r1);
    des_rounds2(wl0, wr0, wl1, wr1, keys);
    l0 = (uint32_t)wr0;
    r0 = (uint32_t)wl0;
    l1 = (uint32_t)wr1;
    r1 = (uint32_t)wl1;
    final_permutation(l0, r0);
    final_permutation(l1, r1);
    store_be32(out + done, l0 ^ pl);
    store_be32(out + done + 4, r0 ^ pr);
    store_be32(out + done + 8, l1 ^ xl0);
    store_be32(out + done + 12, r1 ^ xr0);
    pl = xl1;
    pr = xr1;
    done += 2 * DES_BLOCK_BYTES;
  }
  while (done < length) {
    // Always 8 input bytes, also for a final partial count.
    uint32_t xl = load_be32(in + done), xr = load_be32(in + done + 4);
    uint32_t l = xl, r = xr;
    crypt_words(l, r, keys);
    uint32_t avail = length - done;
    store_block(out + done, avail, l ^ pl, r ^ pr);
    pl = xl;
    pr = xr;
    done += avail < DES_BLOCK_BYTES ? avail : DES_BLOCK_BYTES;
  }
}

inline uint64_t load_be64(const unsigned char* p) {
  return (uint64_t)load_be32(p) << 32 | load_be32(p + 4);
}

// Picks the bits of `in` (width in_bits, bit 1 most significant) listed in
// `table`, first entry to the most significant position of the result.
uint64_t permute(uint64_t in, int in_bits, const unsigned char* table,
                 int count) {
  uint64_t out = 0;
  for (int i = 0; i < count; ++i) out = out << 1 | ((in >> (in_bits - table[i])) & 1);
  return out;
}

unsigned char odd_parity(unsigned char b) {
  unsigned v = b & 0xFEu;
  v ^= v >> 4;
  v ^= v >> 2;
  v ^= v >> 1;
  // v & 1 is the parity of bits 1-7; bit 0 makes the count odd.
  return (unsigned char)((b & 0xFEu) | (~v & 1u));
}

}  // namespace

void fixParity(unsigned char* key, int32_t offset) {
  unsigned char* k = key + offset;
  for (int i = 0; i < 8; ++i) k[i] = odd_parity(k[i]);
}

int hasOddParity(const unsigned char* key, int32_t offset) {
  const unsigned char* k = key + offset;
  for (int i = 0; i < 8; ++i)
    if (odd_parity(k[i]) != k[i]) return 0;
  return 1;
}

int isWeakKey(const unsigned char* key, int32_t offset) {
  for (const auto& weak : WEAK_KEYS)
    if (memcmp(key + offset, weak, 8) == 0) return 1;
  return 0;
}

void keyScheduleUnchecked(const unsigned char* key, int32_t offset,
                          unsigned char* const* schedule) {
  uint64_t cd = permute(load_be64(key + offset), 64, PC1, 56);
  uint32_t c = (uint32_t)(cd >> 28) & 0x0FFFFFFFu;
  uint32_t d = (uint32_t)cd & 0x0FFFFFFFu;
  for (int round = 0; round < DES_ROUNDS; ++round) {
    int s = SHIFTS[round];
    c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFFu;
    d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFFu;
    uint64_t k = permute((uint64_t)c << 28 | d, 56, PC2, 48);
    // Groups 1, 3, 5, 7 to the high half, 2, 4, 6, 8 to the low one.
    uint64_t word = 0;
    for (int g = 0; g < 8; ++g) {
      uint64_t group = (k >> (42 - 6 * g)) & 0x3F;
      int byte = 3 - g / 2 + (g % 2 == 0 ? 4 : 0);
      word |= group << (8 * byte);
    }
    memcpy(schedule[round], &word, DES_ROUND_KEY_BYTES);
  }
}

int keySchedule(const unsigned char* key, int32_t offset,
                unsigned char* const* schedule) {
  if (!hasOddParity(key, offset)) return DES_KEY_BAD_PARITY;
  if (isWeakKey(key, offset)) return DES_KEY_WEAK;
  keyScheduleUnchecked(key, offset, schedule);
  return DES_KEY_OK;
}

void blockCrypt(const unsigned char* in, int32_t in_offset, unsigned char* out,
                int32_t out_offset, const unsigned char* const* schedule,
                int encrypt) {
  RoundKeys keys;
  load_round_keys(schedule, encrypt, keys);
  uint32_t l = load_be32(in + in_offset);
  uint32_t r = load_be32(in + in_offset + 4);
  crypt_words(l, r, keys);
  store_be32(out + out_offset, l);
  store_be32(out + out_offset + 4, r);
}

void cbcCrypt(const unsigned char* in, int32_t in_offset, unsigned char* out,
              int32_t out_offset, int32_t length,
              const unsigned char* const* schedule, const unsigned char* iv,
              int encrypt) {
  if (length <= 0) return;
  RoundKeys keys;
  load_round_keys(schedule, encrypt, keys);
  if (encrypt) {
    uint32_t l, r;
    cbc_encrypt(in + in_offset, out + out_offset, (uint32_t)length, keys, iv, l,
                r);
  } else {
    cbc_decrypt(in + in_offset, out + out_offset, (uint32_t)length, keys, iv);
  }
}

void cbcMac(const unsigned char* in, int32_t in_offset, unsigned char* out,
            int32_t out_offset, int32_t length,
            const unsigned char* const* schedule, const unsigned char* iv) {
  unsigned char* dst = out + out_offset;
  if (length <= 0) {
    memmove(dst, iv, DES_BLOCK_BYTES);
    return;
  }
  RoundKeys keys;
  load_round_keys(schedule, 1, keys);
  uint32_t l, r;
  cbc_encrypt(in + in_offset, nullptr, (uint32_t)length, keys, iv, l, r);
  final_permutation(l, r);
  store_be32(dst, l);
  store_be32(dst + 4, r);
}

void passphraseKey(const char* text, unsigned char* key) {
  // Fold the 7 low bits of each byte into 56 entries, running up through the
  // entries for bytes 1-8, back down for bytes 9-16, and so on.
  unsigned char bits[64] = {0};
  int p = 0;
  bool forward = true;
  size_t n = strlen(text);
  for (size_t i = 1; i <= n; ++i) {
    unsigned char c = (unsigned char)text[i - 1];
    for (int j = 0; j < 7; ++j) {
      unsigned char b = (c >> j) & 1;
      if (forward) {
        bits[p++] ^= b;
      } else {
        bits[--p] ^= b;
      }
    }
    if (i % 8 == 0) forward = !forward;
  }
  for (int k = 0; k < 8; ++k) {
    unsigned v = 0;
    for (int m = 0; m < 7; ++m) v |= (unsigned)bits[7 * k + m] << (m + 1);
    key[k] = (unsigned char)v;
  }
  fixParity(key, 0);

  // The schedule lives on the stack, so the derivation cannot fail for want
  // of memory. A text that folds into a weak or semi-weak key is scheduled
  // all the same: every text must yield a key, and a weak key still gives a
  // well-defined checksum that any conforming DES reproduces.
  unsigned char blocks[DES_ROUNDS][DES_ROUND_KEY_BYTES];
  unsigned char* schedule[DES_ROUNDS];
  for (int i = 0; i < DES_ROUNDS; ++i) schedule[i] = blocks[i];
  keyScheduleUnchecked(key, 0, schedule);

  // The text length is bounded by the 32-bit length of the checksum; longer
  // texts are cut there (no caller comes near it).
  int32_t length = n > (size_t)INT32_MAX ? INT32_MAX : (int32_t)n;
  unsigned char iv[DES_BLOCK_BYTES];
  memcpy(iv, key, DES_BLOCK_BYTES);
  cbcMac((const unsigned char*)text, 0, key, 0, length, schedule, iv);
  fixParity(key, 0);
}
