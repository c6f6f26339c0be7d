// Expected bytes of the exchange, built from the protocol's rules and not
// from the client's or the server library's code: little-endian fields, the
// opening record around its credentials block, the credentials plaintext,
// and OpenSSL's DES-CBC as the independent decryption of the block.
#ifndef TESTS_E2E_WIRE_H_
#define TESTS_E2E_WIRE_H_

#include <stdint.h>

#include <string>
#include <vector>

std::string le16(uint16_t v);
std::string le32(uint32_t v);

// Block length L for a credentials text of n bytes: the text plus the
// 8-byte nonce plus at least one zero byte, rounded up to whole blocks.
uint16_t block_length_for(size_t n);

// The opening record split around the block: `before` runs from
// total_length to the L field, `after` from the word count to the end.
struct expected_record {
  std::string before;
  std::string after;
  uint16_t block_length;
};
expected_record record_for(const std::string& locale,
                           const std::string& charset,
                           const std::string& mode_flags,
                           size_t credentials_length,
                           const std::vector<std::string>& words);

// nonce + text + zero bytes up to block_length_for(text.size()).
std::string credentials_plaintext(const std::string& nonce,
                                  const std::string& text);

// OpenSSL DES-CBC decryption under the 8 key bytes with the shared IV
// 51 3A C7 0E 92 6B F4 28. The length must be a multiple of 8.
std::string openssl_decrypt(const std::string& key, const std::string& block);

#endif  // TESTS_E2E_WIRE_H_
