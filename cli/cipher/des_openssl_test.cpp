// Differential tests against OpenSSL's DES, an independent implementation:
// random keys, buffers and texts through both, byte for byte.
//
// Where the two differ: only in the interface. OpenSSL's DES_ncbc_encrypt
// writes the last ciphertext block back into the IV and its decryption writes
// whole blocks, while cbcCrypt never writes the IV and writes exactly `length`
// bytes; DES_string_to_key and passphraseKey agree on every text, weak folded
// keys included, because both schedule a weak folded key without refusing it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cipher/des.h"

namespace {

struct Schedule {
  unsigned char blocks[DES_ROUNDS][DES_ROUND_KEY_BYTES];
  unsigned char* ptrs[DES_ROUNDS];
  Schedule() {
    for (int i = 0; i < DES_ROUNDS; ++i) ptrs[i] = blocks[i];
  }
};

class Differential : public ::testing::Test {
 protected:
  std::mt19937 rng{20261211};

  void fill(unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = (unsigned char)rng();
  }
};

TEST_F(Differential, BlockCryptMatchesEcb) {
  for (int i = 0; i < 2000; ++i) {
    unsigned char key[8], in[8], ours[8], theirs[8];
    fill(key, 8);
    fill(in, 8);
    fixParity(key, 0);
    Schedule s;
    keyScheduleUnchecked(key, 0, s.ptrs);
    DES_key_schedule ks;
    DES_set_key_unchecked((const_DES_cblock*)key, &ks);
    for (int enc = 0; enc < 2; ++enc) {
      blockCrypt(in, 0, ours, 0, s.ptrs, enc);
      DES_ecb_encrypt((const_DES_cblock*)in, (DES_cblock*)theirs, &ks,
                      enc ? DES_ENCRYPT : DES_DECRYPT);
      ASSERT_EQ(memcmp(ours, theirs, 8), 0) << "iteration " << i;
    }
  }
}

TEST_F(Differential, KeyScheduleIgnoresParityBits) {
  // DES never looks at bit 0 of a key byte: a schedule made from a key with
  // wrong parity equals the one made after fixParity.
  for (int i = 0; i < 200; ++i) {
    unsigned char key[8], fixed[8], in[8], a[8], b[8];
    fill(key, 8);
    fill(in, 8);
    memcpy(fixed, key, 8);
    fixParity(fixed, 0);
    Schedule s1, s2;
    keyScheduleUnchecked(key, 0, s1.ptrs);
    keyScheduleUnchecked(fixed, 0, s2.ptrs);
    blockCrypt(in, 0, a, 0, s1.ptrs, 1);
    blockCrypt(in, 0, b, 0, s2.ptrs, 1);
    ASSERT_EQ(memcmp(a, b, 8), 0);
    DES_cblock raw, ossl;
    memcpy(raw, key, 8);
    memcpy(ossl, key, 8);
    DES_set_odd_parity(&ossl);
    ASSERT_EQ(memcmp(ossl, fixed, 8), 0);
    ASSERT_EQ(hasOddParity(key, 0), DES_check_key_parity(&raw));
  }
}

TEST_F(Differential, CbcCryptMatchesNcbcBothWays) {
  for (int i = 0; i < 500; ++i) {
    int len = (int)(rng() % 300) + 1;
    int padded = (len + 7) / 8 * 8;
    unsigned char key[8], iv[8];
    fill(key, 8);
    fill(iv, 8);
    fixParity(key, 0);
    std::vector<unsigned char> plain(len), ours(padded), theirs(padded);
    fill(plain.data(), len);

    Schedule s;
    keyScheduleUnchecked(key, 0, s.ptrs);
    DES_key_schedule ks;
    DES_set_key_unchecked((const_DES_cblock*)key, &ks);

    cbcCrypt(plain.data(), 0, ours.data(), 0, len, s.ptrs, iv, 1);
    DES_cblock ivec;
    memcpy(ivec, iv, 8);
    DES_ncbc_encrypt(plain.data(), theirs.data(), len, &ks, &ivec,
                     DES_ENCRYPT);
    ASSERT_EQ(ours, theirs) << "encrypt, length " << len;

    std::vector<unsigned char> back(len), theirs_back(padded);
    cbcCrypt(ours.data(), 0, back.data(), 0, len, s.ptrs, iv, 0);
    memcpy(ivec, iv, 8);
    DES_ncbc_encrypt(theirs.data(), theirs_back.data(), padded, &ks, &ivec,
                     DES_DECRYPT);
    ASSERT_EQ(back, plain) << "decrypt, length " << len;
    ASSERT_EQ(memcmp(theirs_back.data(), plain.data(), len), 0);
  }
}

// The lengths where the block loops change course: nothing, a partial first
// block, whole blocks, an odd count of blocks after the two-at-a-time
// decryption, a long buffer with and without a partial tail. Encryption runs
// apart and in place; bytes past the written length must stay as they were.
TEST_F(Differential, CbcCryptMatchesNcbcAtBlockLoopEdges) {
  const int LENGTHS[] = {0,  1,  2,  3,    4,    5,    6,    7,    8,
                         9,  15, 16, 17,   23,   24,   25,   31,   32,
                         33, 40, 48, 8191, 8192, 8193, 8199, 8200, 8203};
  const unsigned char GUARD = 0xA5;
  for (int len : LENGTHS) {
    const int padded = (len + 7) / 8 * 8;
    for (int i = 0; i < 150; ++i) {
      unsigned char key[8], iv[8], iv_before[8];
      fill(key, 8);
      fill(iv, 8);
      memcpy(iv_before, iv, 8);
      if (i % 2 == 0) fixParity(key, 0);  // DES ignores the parity bits
      std::vector<unsigned char> plain(padded, 0);
      fill(plain.data(), (size_t)len);
      Schedule s;
      keyScheduleUnchecked(key, 0, s.ptrs);
      DES_key_schedule ks;
      DES_set_key_unchecked((const_DES_cblock*)key, &ks);

      std::vector<unsigned char> theirs(padded + 8, GUARD);
      DES_cblock ivec;
      memcpy(ivec, iv, 8);
      DES_ncbc_encrypt(plain.data(), theirs.data(), len, &ks, &ivec,
                       DES_ENCRYPT);
      std::vector<unsigned char> ours(padded + 8, GUARD);
      cbcCrypt(plain.data(), 0, ours.data(), 0, len, s.ptrs, iv, 1);
      ASSERT_EQ(ours, theirs) << "encrypt, length " << len << ", case " << i;
      std::vector<unsigned char> in_place(plain);
      in_place.resize(padded + 8, GUARD);
      cbcCrypt(in_place.data(), 0, in_place.data(), 0, len, s.ptrs, iv, 1);
      ASSERT_EQ(in_place, theirs) << "in place, length " << len;

      // Decrypting reads whole blocks and writes exactly len bytes.
      std::vector<unsigned char> back(padded + 8, GUARD);
      cbcCrypt(theirs.data(), 0, back.data(), 0, len, s.ptrs, iv, 0);
      std::vector<unsigned char> want(padded + 8, GUARD);
      // (Length 0 has no plain bytes: plain.data() may be null.)
      if (len > 0) memcpy(want.data(), plain.data(), (size_t)len);
      ASSERT_EQ(back, want) << "decrypt, length " << len << ", case " << i;
      std::vector<unsigned char> theirs_back(padded + 8, GUARD);
      memcpy(ivec, iv, 8);
      DES_ncbc_encrypt(theirs.data(), theirs_back.data(), padded, &ks, &ivec,
                       DES_DECRYPT);
      if (len > 0) {
        ASSERT_EQ(memcmp(theirs_back.data(), plain.data(), (size_t)len), 0);
      }
      ASSERT_EQ(memcmp(iv, iv_before, 8), 0) << "the IV was written";
    }
  }
}

TEST_F(Differential, CbcMacMatchesCbcCksum) {
  for (int i = 0; i < 500; ++i) {
    int len = (int)(rng() % 100);
    unsigned char key[8], iv[8], ours[8];
    fill(key, 8);
    fill(iv, 8);
    fixParity(key, 0);
    std::vector<unsigned char> data(len + 1);
    fill(data.data(), len);

    Schedule s;
    keyScheduleUnchecked(key, 0, s.ptrs);
    DES_key_schedule ks;
    DES_set_key_unchecked((const_DES_cblock*)key, &ks);

    cbcMac(data.data(), 0, ours, 0, len, s.ptrs, iv);
    DES_cblock theirs;
    DES_cbc_cksum(data.data(), &theirs, len, &ks, (const_DES_cblock*)iv);
    ASSERT_EQ(memcmp(ours, theirs, 8), 0) << "length " << len;
  }
}

TEST_F(Differential, PassphraseKeyMatchesStringToKey) {
  std::vector<std::string> texts = {"", "x", "PLUMBOAT",
                                    std::string(8, '\x7f'),  // weak fold
                                    std::string(16, '\x7f')};
  for (int i = 0; i < 1000; ++i) {
    std::string t(rng() % 40, ' ');
    for (char& c : t) c = (char)(rng() % 255 + 1);  // no zero byte
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    unsigned char ours[8];
    passphraseKey(t.c_str(), ours);
    DES_cblock theirs;
    DES_string_to_key(t.c_str(), &theirs);
    ASSERT_EQ(memcmp(ours, theirs, 8), 0) << "text of " << t.size();
  }
}

TEST_F(Differential, WeakKeyListMatches) {
  for (int i = 0; i < 1 << 16; ++i) {
    // Every weak key is made of these bytes: all 2^16 keys built from them.
    static const unsigned char first[] = {0x01, 0x1F, 0xE0, 0xFE};
    static const unsigned char second[] = {0x01, 0x0E, 0xF1, 0xFE};
    unsigned char key[8];
    for (int b = 0; b < 8; ++b)
      key[b] = (b < 4 ? first : second)[(i >> (2 * b)) & 3];
    DES_cblock k;
    memcpy(k, key, 8);
    ASSERT_EQ(isWeakKey(key, 0) != 0, DES_is_weak_key(&k) != 0);
  }
}

}  // namespace
