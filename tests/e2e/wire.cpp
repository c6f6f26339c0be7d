/*
 * Builds the expected bytes of the opening record and of the credentials plaintext, and decrypts a
 * captured block with OpenSSL to compare against them. record_for and credentials_plaintext both
 * size the block through block_length_for, so the L field and the plaintext length agree.
 */
#include "tests/e2e/wire.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <string.h>

std::string le16(uint16_t v) {
  return std::string{(char)(v & 0xFF), (char)(v >> 8)};
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = (char)(v >> (8 * i));
  return s;
}

// Example: n = 5 gives 5 - 5 + 16 = 16 (8 nonce, 5 text, 3 zeros); n = 8 gives 24, since 16 would
// leave no zero byte.
uint16_t block_length_for(size_t n) { return (uint16_t)(n - n % 8 + 16); }

expected_record record_for(const std::string& locale,
                           const std::string& charset,
                           const std::string& mode_flags,
                           size_t credentials_length,
                           const std::vector<std::string>& words) {
  expected_record r;
  r.block_length = block_length_for(credentials_length);
  std::string texts;
  for (const std::string* t : {&locale, &charset, &mode_flags}) {
    texts += *t;
    texts += '\0';
  }
  r.after = le32((uint32_t)words.size());
  for (const std::string& w : words) r.after += le32((uint32_t)w.size()) + w;
  // total leaves out its own 4 bytes: locale "en", empty charset and flags, a 5-byte text and no
  // words give 5 + 2 + 16 + 4 = 27.
  uint32_t total =
      (uint32_t)(texts.size() + 2 + r.block_length + r.after.size());
  r.before = le32(total) + texts + le16(r.block_length);
  return r;
}

std::string credentials_plaintext(const std::string& nonce,
                                  const std::string& text) {
  std::string plain = nonce + text;
  plain.resize(block_length_for(text.size()), '\0');
  return plain;
}

std::string openssl_decrypt(const std::string& key, const std::string& block) {
  static const unsigned char ORACLE_IV[8] = {0x51, 0x3A, 0xC7, 0x0E,
                                             0x92, 0x6B, 0xF4, 0x28};
  DES_cblock k, iv;
  memcpy(k, key.data(), 8);
  // DES_ncbc_encrypt updates the IV in place, so a local copy keeps the shared one intact; the
  // unchecked key setup skips parity and weak-key checks.
  memcpy(iv, ORACLE_IV, 8);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&k, &schedule);
  std::string plain(block.size(), '\0');
  DES_ncbc_encrypt((const unsigned char*)block.data(),
                   (unsigned char*)&plain[0], (long)block.size(), &schedule,
                   &iv, DES_DECRYPT);
  return plain;
}
