/*
 * Tests the DES module against published known answers and against what its header promises about
 * offsets, in-place use, partial blocks, IV handling and key checks. Hex strings become byte
 * vectors through from_hex and are compared as upper-case text through to_hex. Schedule gives each
 * test its own 16 round-key blocks and the pointer array that blockCrypt, cbcCrypt and cbcMac
 * take, while the allocated-schedule test gets its schedule from allocate_key_schedule and hands
 * it back to release_key_schedule. The last tests cover the parity and weak-key checks,
 * pass-phrase derivation, wipe_secret and fixed_iv.
 */
#include "cli/cipher/des.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cipher/fixed_iv.h"
#include "cli/cipher/secret.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Takes two hex digits per byte and stops when fewer than two characters remain, so a trailing odd
// digit is dropped: "0A1" gives the single byte 0x0A.
Bytes from_hex(const char* hex) {
  Bytes out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
    unsigned v = 0;
    // A pair that is not hex leaves v at 0, so that byte becomes 0 rather than ending the parse.
    sscanf(hex + i, "%2x", &v);
    out.push_back((unsigned char)v);
  }
  return out;
}

// Writes two upper-case digits per byte, the case used by every expected string in these tests.
std::string to_hex(const unsigned char* p, size_t n) {
  std::string s;
  // Two digits plus the terminator snprintf always writes.
  char buf[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(buf, sizeof buf, "%02X", p[i]);
    s += buf;
  }
  return s;
}

// A schedule laid out as callers lay it out: 16 separate 8-byte blocks.
struct Schedule {
  unsigned char blocks[DES_ROUNDS][DES_ROUND_KEY_BYTES];
  unsigned char* ptrs[DES_ROUNDS];
  // A non-zero fill lets a test compare blocks before and after a call and so prove a refused key
  // wrote nothing.
  explicit Schedule(unsigned char fill = 0) {
    memset(blocks, fill, sizeof blocks);
    for (int i = 0; i < DES_ROUNDS; ++i) ptrs[i] = blocks[i];
  }
};

// Uses the unchecked schedule so that the weak key in the table below is scheduled as well.
Schedule scheduled(const Bytes& key) {
  Schedule s;
  keyScheduleUnchecked(key.data(), 0, s.ptrs);
  return s;
}

// ECB known answers. Sources: NIST SP 800-17 (variable plaintext, variable
// key, permutation and substitution tables, key 01..01 being weak), the
// FIPS 81 ECB example, and the worked example key 133457799BBCDFF1.
struct EcbCase {
  const char* key;
  const char* plain;
  const char* cipher;
};
// Each row is checked in both directions, so the decryption order of the round keys is tested too.
const EcbCase ECB_CASES[] = {
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"0101010101010102", "0000000000000000", "869EFD7F9F265A09"},
    {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    {"1007103489988020", "0000000000000000", "0C0CC00C83EA48FD"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"07A1133E4A0B2686", "0248D43806F67172", "868EBB51CAB4599A"},
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
};

TEST(BlockCrypt, KnownAnswersBothWays) {
  for (const EcbCase& c : ECB_CASES) {
    SCOPED_TRACE(c.key);
    Schedule s = scheduled(from_hex(c.key));
    Bytes plain = from_hex(c.plain);
    unsigned char out[8];
    blockCrypt(plain.data(), 0, out, 0, s.ptrs, 1);
    EXPECT_EQ(to_hex(out, 8), c.cipher);
    // Input and output are the same 8 bytes, which the header allows for blockCrypt.
    blockCrypt(out, 0, out, 0, s.ptrs, 0);  // in place
    EXPECT_EQ(to_hex(out, 8), c.plain);
  }
}

// The allocated schedule takes every key of the table, the weak one
// included, and the same keys with every parity bit wrong (which DES
// ignores), and gives the table's known answers.
TEST(AllocatedSchedule, AnyKeyGivesTheKnownAnswer) {
  for (const EcbCase& c : ECB_CASES) {
    // XOR with 0x01 flips bit 0 of every byte, turning each odd-parity key byte into an even one
    // without changing the 56 key bits.
    for (unsigned char parity_flip : {0x00, 0x01}) {
      SCOPED_TRACE(std::string(c.key) + (parity_flip ? " parity flipped" : ""));
      Bytes key = from_hex(c.key);
      for (unsigned char& byte : key) byte ^= parity_flip;
      des_schedule schedule;
      // The allocator is expected to return 1 even for the weak key and for keys with wrong
      // parity.
      ASSERT_EQ(allocate_key_schedule(key.data(), schedule), 1);
      Bytes plain = from_hex(c.plain);
      unsigned char out[8];
      blockCrypt(plain.data(), 0, out, 0, schedule, 1);
      EXPECT_EQ(to_hex(out, 8), c.cipher);
      release_key_schedule(schedule);
    }
  }
}

TEST(WipeSecret, ZeroesExactlyTheBytesGiven) {
  unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
  // Clears bytes 1 to 4 only, so 01 and 06 survive at the two ends.
  wipe_secret(bytes + 1, 4);
  EXPECT_EQ(to_hex(bytes, 6), "010000000006");
  // A null pointer with length 0 must return without writing anything.
  wipe_secret(nullptr, 0);
}

TEST(BlockCrypt, HonoursOffsets) {
  Schedule s = scheduled(from_hex("133457799BBCDFF1"));
  Bytes in = from_hex("AAAAAA0123456789ABCDEF");
  unsigned char out[13];
  memset(out, 0xEE, sizeof out);
  // The input offset 3 skips the AAAAAA prefix, and the output offset 5 leaves five 0xEE guard
  // bytes in front of the eight cipher bytes, which equal the known answer for key
  // 133457799BBCDFF1.
  blockCrypt(in.data(), 3, out, 5, s.ptrs, 1);
  EXPECT_EQ(to_hex(out, 13), "EEEEEEEEEE85E813540F0AB405");
}

// FIPS 81, CBC example: key 0123456789ABCDEF, IV 1234567890ABCDEF.
TEST(CbcCrypt, Fips81Example) {
  Schedule s = scheduled(from_hex("0123456789ABCDEF"));
  Bytes iv = from_hex("1234567890ABCDEF");
  const char* text = "Now is the time for all ";
  unsigned char out[24];
  cbcCrypt((const unsigned char*)text, 0, out, 0, 24, s.ptrs, iv.data(), 1);
  EXPECT_EQ(to_hex(out, 24),
            "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6");
  unsigned char back[24];
  cbcCrypt(out, 0, back, 0, 24, s.ptrs, iv.data(), 0);
  EXPECT_EQ(memcmp(back, text, 24), 0);
  EXPECT_EQ(to_hex(iv.data(), 8), "1234567890ABCDEF");  // IV only read
}

TEST(CbcCrypt, PartialBlockIsZeroFilledWhenEncrypting) {
  Schedule s = scheduled(from_hex("0123456789ABCDEF"));
  Bytes iv = from_hex("1234567890ABCDEF");
  // The array size zero-fills bytes 13 to 15, so the 16-byte call encrypts the same padded block.
  const unsigned char text[16] = "thirteen byte";  // 13 bytes, then zeros
  unsigned char short_out[16], padded_out[16];
  memset(short_out, 0xEE, sizeof short_out);
  // With 13 bytes the output is still rounded up to 16, so every guard byte in short_out is
  // overwritten.
  cbcCrypt(text, 0, short_out, 0, 13, s.ptrs, iv.data(), 1);
  cbcCrypt(text, 0, padded_out, 0, 16, s.ptrs, iv.data(), 1);
  EXPECT_EQ(to_hex(short_out, 16), to_hex(padded_out, 16));

  // A second call starts from the same IV again: same output.
  unsigned char again[16];
  cbcCrypt(text, 0, again, 0, 13, s.ptrs, iv.data(), 1);
  EXPECT_EQ(memcmp(again, short_out, 16), 0);
}

TEST(CbcCrypt, PartialBlockDecryptWritesExactlyLength) {
  Schedule s = scheduled(from_hex("0123456789ABCDEF"));
  Bytes iv = from_hex("1234567890ABCDEF");
  const unsigned char text[16] = "thirteen byte";
  unsigned char cipher[16];
  cbcCrypt(text, 0, cipher, 0, 13, s.ptrs, iv.data(), 1);
  unsigned char out[20];
  memset(out, 0xEE, sizeof out);
  // Ciphertext is read as 16 bytes but exactly 13 plaintext bytes land at out + 2, so the guards
  // at both ends must stay 0xEE.
  cbcCrypt(cipher, 0, out, 2, 13, s.ptrs, iv.data(), 0);
  EXPECT_EQ(to_hex(out, 2), "EEEE");
  EXPECT_EQ(memcmp(out + 2, text, 13), 0);
  EXPECT_EQ(to_hex(out + 15, 5), "EEEEEEEEEE");
}

TEST(CbcCrypt, RoundTripsEveryLengthInPlaceAndApart) {
  Schedule s = scheduled(from_hex("7CA110454A1A6E57"));
  unsigned char iv[8];
  fixed_iv(iv);
  for (int len = 1; len <= 41; ++len) {
    SCOPED_TRACE(len);
    Bytes plain(len);
    // The pattern depends on both position and length, so each length gets different data.
    for (int i = 0; i < len; ++i) plain[i] = (unsigned char)(i * 37 + len);
    int padded = (len + 7) / 8 * 8;
    Bytes cipher(padded), back(len);
    cbcCrypt(plain.data(), 0, cipher.data(), 0, len, s.ptrs, iv, 1);
    cbcCrypt(cipher.data(), 0, back.data(), 0, len, s.ptrs, iv, 0);
    EXPECT_EQ(back, plain);

    // Zero-padding the buffer to a whole block makes a padded-length encryption equal the earlier
    // encryption of len bytes, e.g. 13 bytes followed by 3 zeros, encrypted as 16.
    Bytes buf(padded, 0);
    memcpy(buf.data(), plain.data(), len);
    cbcCrypt(buf.data(), 0, buf.data(), 0, padded, s.ptrs, iv, 1);
    EXPECT_EQ(buf, cipher);
    cbcCrypt(buf.data(), 0, buf.data(), 0, padded, s.ptrs, iv, 0);
    EXPECT_EQ(memcmp(buf.data(), plain.data(), len), 0);
  }
}

TEST(CbcCrypt, NonPositiveLengthTouchesNothing) {
  Schedule s = scheduled(from_hex("0123456789ABCDEF"));
  unsigned char iv[8];
  fixed_iv(iv);
  unsigned char in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // INT32_MIN covers the most negative length in both directions; none of them may write output.
  for (int32_t len : {0, -1, -8, INT32_MIN}) {
    for (int enc = 0; enc < 2; ++enc) {
      unsigned char out[8];
      memset(out, 0xEE, sizeof out);
      cbcCrypt(in, 0, out, 0, len, s.ptrs, iv, enc);
      EXPECT_EQ(to_hex(out, 8), "EEEEEEEEEEEEEEEE") << len << " " << enc;
    }
  }
}

TEST(CbcMac, IsLastCipherBlockAndIvForNothing) {
  Schedule s = scheduled(from_hex("0123456789ABCDEF"));
  Bytes iv = from_hex("1234567890ABCDEF");
  const char* text = "Now is the time for all ";
  unsigned char cipher[24], mac[8];
  // 21 bytes round up to 24, so the third cipher block (bytes 16 to 23) is the one the checksum
  // must equal.
  cbcCrypt((const unsigned char*)text, 0, cipher, 0, 21, s.ptrs, iv.data(), 1);
  cbcMac((const unsigned char*)text, 0, mac, 0, 21, s.ptrs, iv.data());
  EXPECT_EQ(to_hex(mac, 8), to_hex(cipher + 16, 8));

  cbcMac((const unsigned char*)text, 0, mac, 0, 0, s.ptrs, iv.data());
  EXPECT_EQ(to_hex(mac, 8), "1234567890ABCDEF");
}

TEST(Parity, FixChangesOnlyBitZeroAndIsStable) {
  // Every byte value is tried, and a second fixParity must change nothing.
  for (int b = 0; b < 256; ++b) {
    unsigned char key[8];
    memset(key, b, 8);
    fixParity(key, 0);
    EXPECT_EQ(key[0] & 0xFE, b & 0xFE) << b;
    EXPECT_EQ(hasOddParity(key, 0), 1) << b;
    unsigned char again[8];
    memcpy(again, key, 8);
    fixParity(again, 0);
    EXPECT_EQ(memcmp(again, key, 8), 0) << b;
  }
  // Offset 2 makes key[2] to key[9] the key, and key[9] = 0x00 has even parity, so fixParity turns
  // it into 0x01.
  unsigned char key[10] = {0xFF, 0xFF, 0x01, 0x01, 0x01, 0x01,
                           0x01, 0x01, 0x01, 0x00};
  EXPECT_EQ(hasOddParity(key, 2), 0);  // last byte of the window is even
  fixParity(key, 2);
  EXPECT_EQ(key[9], 0x01);
  EXPECT_EQ(key[0], 0xFF);  // outside the window
}

TEST(KeySchedule, RefusesBadParityThenWeakKeysAndLeavesScheduleAlone) {
  // The 4 weak and 12 semi-weak keys, all in odd-parity form.
  const char* weak[] = {
      "0101010101010101", "FEFEFEFEFEFEFEFE", "E0E0E0E0F1F1F1F1",
      "1F1F1F1F0E0E0E0E", "01FE01FE01FE01FE", "FE01FE01FE01FE01",
      "1FE01FE00EF10EF1", "E01FE01FF10EF10E", "01E001E001F101F1",
      "E001E001F101F101", "1FFE1FFE0EFE0EFE", "FE1FFE1FFE0EFE0E",
      "011F011F010E010E", "1F011F010E010E01", "E0FEE0FEF1FEF1FE",
      "FEE0FEE0FEF1FEF1"};
  // Each refused call is compared against this 0xA5 pattern to show that no block was written.
  Schedule untouched(0xA5);
  for (const char* hex : weak) {
    Bytes key = from_hex(hex);
    Schedule s(0xA5);
    EXPECT_EQ(isWeakKey(key.data(), 0), 1) << hex;
    EXPECT_EQ(keySchedule(key.data(), 0, s.ptrs), DES_KEY_WEAK) << hex;
    EXPECT_EQ(memcmp(s.blocks, untouched.blocks, sizeof s.blocks), 0) << hex;

    // The same 56 key bits with one parity bit wrong: parity is tested first.
    key[3] ^= 1;
    EXPECT_EQ(keySchedule(key.data(), 0, s.ptrs), DES_KEY_BAD_PARITY) << hex;
    EXPECT_EQ(memcmp(s.blocks, untouched.blocks, sizeof s.blocks), 0) << hex;
    // The altered key is no longer on the weak list, which holds only odd-parity forms.
    EXPECT_EQ(isWeakKey(key.data(), 0), 0) << hex;
  }

  Bytes good = from_hex("133457799BBCDFF1");
  Schedule s(0xA5);
  // An accepted key must give exactly the blocks keyScheduleUnchecked gives.
  EXPECT_EQ(keySchedule(good.data(), 0, s.ptrs), DES_KEY_OK);
  Schedule unchecked = scheduled(good);
  EXPECT_EQ(memcmp(s.blocks, unchecked.blocks, sizeof s.blocks), 0);
}

// Keys derived by OpenSSL's DES_string_to_key, which folds and checksums the
// same way; they let the Windows build check derivation against an
// independent implementation as well.
TEST(PassphraseKey, MatchesIndependentDerivation) {
  struct {
    const char* text;
    const char* key;
  } cases[] = {
      {"", "0101010101010101"},
      {"a", "49FE04759262AB76"},
      {"password", "89F323E0FFA2AFB6"},
      {"PLUMBOAT", "FD544A3D7C615101"},
      {"12345678a", "379ECD207A9279EC"},  // byte 9 folds onto entry 55
      {"This is a longer pass phrase of 40 chars", "2C9BE31CEF2A43EA"},
      // Folds into the weak key FEFEFEFEFEFEFEFE, scheduled all the same.
      {"\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f", "E6E01AE0BC29C44C"},
  };
  for (const auto& c : cases) {
    unsigned char key[8];
    passphraseKey(c.text, key);
    EXPECT_EQ(to_hex(key, 8), c.key) << '"' << c.text << '"';
  }
}

TEST(PassphraseKey, ChecksumSeesBitSevenThatFoldingDrops) {
  // "secret" and "secr\xE5t" fold into the same 56 bits ('e' | 0x80).
  unsigned char low[8], high[8];
  passphraseKey("secret", low);
  passphraseKey("secr\xE5t", high);
  // The checksum reads all 8 bits of each byte, so the two texts give different keys, and the
  // result still has odd parity.
  EXPECT_NE(to_hex(low, 8), to_hex(high, 8));
  EXPECT_EQ(hasOddParity(high, 0), 1);
}

TEST(FixedIv, IsTheSharedConstant) {
  unsigned char iv[8];
  fixed_iv(iv);
  // Checks that fixed_iv writes these 8 bytes, which the round-trip and non-positive-length tests
  // above use as their IV.
  EXPECT_EQ(to_hex(iv, 8), "513AC70E926BF428");
}

}  // namespace
