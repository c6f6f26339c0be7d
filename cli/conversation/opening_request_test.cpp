// The opening request against a real loopback peer: the handshake, the
// record byte for byte (doc/protocol.md), the credentials block decrypted
// independently of the client's own cipher where possible, and the ways the
// request ends the run.
#include "cli/conversation/opening_request.h"

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "cli/com/debug_log.h"
#include "testing/debug_log_capture.h"
#include "testing/environment.h"
#include "testing/files.h"
#include "testing/loopback.h"
#include "testing/process.h"
#include "testing/settings.h"
#include "testing/words.h"

// No OpenSSL in the Windows build: there the block is decrypted with the
// project's DES, which the native build checks against OpenSSL.
#if TARVO_TEST_OPENSSL
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#else
#include "cli/cipher/des.h"
#endif

namespace conversation_test {
namespace {

const std::string KEY("\x13\x34\x57\x79\x9B\xBC\xDF\xF1", 8);
const std::string NONCE("\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7", 8);
// The IV shared with the server, written out here as the server knows it.
const unsigned char SHARED_IV[8] = {0x51, 0x3A, 0xC7, 0x0E,
                                    0x92, 0x6B, 0xF4, 0x28};

std::string decrypt_block(const std::string& key, const std::string& block) {
  std::string plain(block.size(), '\0');
  unsigned char iv[8];
  memcpy(iv, SHARED_IV, 8);
#if TARVO_TEST_OPENSSL
  DES_cblock key_block;
  memcpy(key_block, key.data(), 8);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&key_block, &schedule);
  DES_ncbc_encrypt((const unsigned char*)block.data(),
                   (unsigned char*)&plain[0], (long)block.size(), &schedule,
                   (DES_cblock*)iv, DES_DECRYPT);
#else
  unsigned char rounds[DES_ROUNDS][DES_ROUND_KEY_BYTES];
  unsigned char* schedule[DES_ROUNDS];
  for (int i = 0; i < DES_ROUNDS; ++i) schedule[i] = rounds[i];
  keyScheduleUnchecked((const unsigned char*)key.data(), 0, schedule);
  cbcCrypt((const unsigned char*)block.data(), 0, (unsigned char*)&plain[0], 0,
           (int32_t)block.size(), schedule, iv, 0);
#endif
  return plain;
}

std::string u32(uint32_t v) {
  std::string b;
  for (int i = 0; i < 4; ++i) b += (char)(v >> (8 * i));
  return b;
}

uint32_t get_u32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= (uint32_t)(unsigned char)b[at + i] << (8 * i);
  return v;
}

// What the peer saw of one opening request.
struct Seen {
  std::string handshake;  // the bytes before the nonce
  std::string record;     // everything after the nonce, until the close
};

// A request of the given words, user, password and flags.
struct Request {
  std::vector<std::string> words{"foo"};
  const char* user = "alice";
  const char* password = "pwd";
  int prompt_mode = 0;
  int stored = 0;
  const char* locale = "en";
  const char* charset = "Cp850";
};

Seen send_request(const Request& r) {
  test_words words(r.words);
  opening_request request;
  request.user = r.user;
  request.password = r.password;
  request.prompt_mode = r.prompt_mode;
  request.stored_credentials_used = r.stored;
  request.locale = r.locale;
  request.charset = r.charset;
  request.words = words.data();
  request.word_count = words.count();
  Seen seen;
  converse(
      [&](peer_link& peer) {
        if (!peer.receive(2, &seen.handshake)) return;
        peer.send(NONCE);
        peer.receive_until_closed(&seen.record);
      },
      [&](plat_socket s) { send_opening_request(s, &request); });
  return seen;
}

// The fields of a record, read by the layout of doc/protocol.md.
struct Record {
  uint32_t total = 0;
  std::string locale, charset, flags, block;
  int32_t word_count = 0;
  std::vector<std::string> words;
};

// Returns false when the bytes do not hold one whole record and no more.
bool parse(const std::string& b, Record* r) {
  size_t at = 0;
  auto text = [&](std::string* out) {
    size_t end = b.find('\0', at);
    if (end == std::string::npos) return false;
    *out = b.substr(at, end - at);
    at = end + 1;
    return true;
  };
  if (b.size() < 4) return false;
  r->total = get_u32(b, 0);
  at = 4;
  if (!text(&r->locale) || !text(&r->charset) || !text(&r->flags)) return false;
  if (at + 2 > b.size()) return false;
  size_t L = (unsigned char)b[at] | (size_t)(unsigned char)b[at + 1] << 8;
  at += 2;
  if (at + L + 4 > b.size()) return false;
  r->block = b.substr(at, L);
  at += L;
  r->word_count = (int32_t)get_u32(b, at);
  at += 4;
  for (int32_t i = 0; i < r->word_count; ++i) {
    if (at + 4 > b.size()) return false;
    size_t len = get_u32(b, at);
    at += 4;
    if (at + len > b.size()) return false;
    r->words.push_back(b.substr(at, len));
    at += len;
  }
  return at == b.size();
}

class OpeningRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(install_.ok());
    ASSERT_TRUE(install_.write_key(KEY));
  }
  scoped_install install_;
};

TEST(CredentialsBlockLength, RoundsUpPastTheTextByAtLeastNine) {
  struct {
    uint32_t n;
    uint16_t L;
  } const cases[] = {{0, 16},  {3, 16},  {7, 16},  {8, 24},
                     {11, 24}, {15, 24}, {16, 32}, {65519, 65528}};
  for (const auto& c : cases) {
    EXPECT_EQ(credentials_block_length(c.n), c.L) << "n = " << c.n;
  }
}

// The record build_opening_record lays out for r under KEY and NONCE, with
// no socket and no key file; empty unless the outcome is
// OPENING_RECORD_BUILT.
std::string build_record(const Request& r, opening_record_outcome* outcome) {
  test_words words(r.words);
  const opening_request request = {r.user,       r.password,   r.prompt_mode,
                                   r.stored,     r.locale,     r.charset,
                                   words.data(), words.count()};
  malloc_ptr<unsigned char> record;
  size_t len = 0;
  *outcome = build_opening_record(
      &request, (const unsigned char*)KEY.data(),
      (const unsigned char*)NONCE.data(), &record, &len);
  if (!record) return std::string();
  return std::string((const char*)record.get(), len);
}

TEST(OpeningRecord, WorkedExampleOfTheProtocolByteForByte) {
  // Locale "en", charset "Cp850", flags "NOTSENSITIVE", "alice" + ":::" +
  // "pwd" (n = 11, L = 24) and the word "foo": total_length 59, 63 bytes.
  // The block as OpenSSL's DES-CBC gives it for KEY, NONCE and the shared IV.
  const unsigned char CIPHERTEXT[24] = {
      0xce, 0x27, 0xe4, 0x8d, 0x4f, 0x01, 0x2c, 0x4d, 0x41, 0xb6, 0xb0, 0x3b,
      0x92, 0x7e, 0x40, 0xaa, 0x35, 0xd7, 0xc1, 0xd0, 0x7d, 0xa4, 0xe5, 0x84};
  const std::string block((const char*)CIPHERTEXT, sizeof CIPHERTEXT);
  opening_record_outcome outcome;
  const std::string record = build_record(Request(), &outcome);
  ASSERT_EQ(outcome, OPENING_RECORD_BUILT);
  EXPECT_EQ(record, u32(59) + std::string("en\0Cp850\0NOTSENSITIVE\0", 22) +
                        std::string("\x18\x00", 2) + block + u32(1) + u32(3) +
                        "foo");
  EXPECT_EQ(decrypt_block(KEY, block),
            NONCE + "alice:::pwd" + std::string(5, '\0'));
}

TEST(OpeningRecord, BlockLengthTable) {
  const std::string longest_user(65519 - 3, 'u');
  struct {
    std::string user, password;
    size_t n, L;
  } const cases[] = {
      {"", "", 3, 16},  // empty user and password
      {"ab", "cd", 7, 16},
      {"abc", "de", 8, 24},
      {"alice", "pwd", 11, 24},
      {longest_user, "", 65519, 65528},  // the largest
  };
  for (const auto& c : cases) {
    Request r;
    r.user = c.user.c_str();
    r.password = c.password.c_str();
    opening_record_outcome outcome;
    const std::string record = build_record(r, &outcome);
    ASSERT_EQ(outcome, OPENING_RECORD_BUILT) << "n = " << c.n;
    Record rec;
    ASSERT_TRUE(parse(record, &rec)) << "n = " << c.n;
    EXPECT_EQ(rec.total, 3u + 6u + 13u + 2u + c.L + 4u + 7u) << "n = " << c.n;
    ASSERT_EQ(rec.block.size(), c.L) << "n = " << c.n;
    const std::string text = c.user + ":::" + c.password;
    ASSERT_EQ(text.size(), c.n);
    EXPECT_TRUE(decrypt_block(KEY, rec.block) ==
                NONCE + text + std::string(c.L - 8 - c.n, '\0'))
        << "n = " << c.n;
  }
}

TEST(OpeningRecord, RefusalsLeaveNoRecord) {
  const std::string too_long_user(65520 - 3, 'u');
  struct {
    std::vector<std::string> words;
    const char* user;
    opening_record_outcome outcome;
  } const cases[] = {
      {{"cmd", "-user", "x"}, "alice", OPENING_RECORD_OPTION_WORD},
      {{"cmd", "x", "-pw"}, "alice", OPENING_RECORD_OPTION_WORD},
      {{"cmd"}, too_long_user.c_str(), OPENING_RECORD_TOO_LONG},
      // Only the exact words are options.
      {{"cmd", "-users", "-PW"}, "alice", OPENING_RECORD_BUILT},
  };
  for (const auto& c : cases) {
    Request r;
    r.words = c.words;
    r.user = c.user;
    opening_record_outcome outcome;
    const std::string record = build_record(r, &outcome);
    const std::string row = testing::PrintToString(c.words);
    EXPECT_EQ(outcome, c.outcome) << row;
    EXPECT_EQ(record.empty(), c.outcome != OPENING_RECORD_BUILT) << row;
  }
}

TEST_F(OpeningRequest, RecordByteForByte) {
  // "alice" + ":::" + "pwd" is 11 bytes, so L = 24; locale, charset, flags,
  // L field, block, word count and one 3-byte word make 59 bytes.
  Seen seen = send_request(Request());
  EXPECT_EQ(seen.handshake, std::string("\x01\x02", 2));
  ASSERT_EQ(seen.record.size(), 4u + 59u);
  std::string block = seen.record.substr(4 + 3 + 6 + 13 + 2, 24);
  std::string expected =
      u32(59) + std::string("en\0Cp850\0NOTSENSITIVE\0", 22) +
      std::string("\x18\x00", 2) + block + u32(1) + u32(3) + "foo";
  EXPECT_EQ(seen.record, expected);
  EXPECT_EQ(decrypt_block(KEY, block),
            NONCE + "alice:::pwd" + std::string(5, '\0'));
}

TEST_F(OpeningRequest, BlockPaddingAtTheBlockBoundaries) {
  struct {
    const char* user;
    const char* password;
    size_t L;
  } const cases[] = {
      {"", "", 16},             // ":::" alone, n = 3
      {"ab", "cd", 16},         // n = 7: one zero byte
      {"abc", "de", 24},        // n = 8: a whole block of zeros
      {"DOMAIN\\ann", "", 24},  // the operating-system account, no password
  };
  for (const auto& c : cases) {
    Request r;
    r.user = c.user;
    r.password = c.password;
    Record rec;
    ASSERT_TRUE(parse(send_request(r).record, &rec)) << c.user;
    ASSERT_EQ(rec.block.size(), c.L) << c.user;
    std::string text = std::string(c.user) + ":::" + c.password;
    EXPECT_EQ(decrypt_block(KEY, rec.block),
              NONCE + text + std::string(c.L - 8 - text.size(), '\0'))
        << c.user;
  }
}

TEST_F(OpeningRequest, LongestCredentialsText) {
  // 65519 bytes is the longest text whose block length fits 16 bits.
  std::string user(65519 - 3, 'u');
  Request r;
  r.user = user.c_str();
  r.password = "";
  Record rec;
  ASSERT_TRUE(parse(send_request(r).record, &rec));
  ASSERT_EQ(rec.block.size(), 65528u);
  EXPECT_TRUE(decrypt_block(KEY, rec.block) ==
              NONCE + user + ":::" + std::string(1, '\0'));
}

TEST_F(OpeningRequest, WeakKeyFromTheKeyFileIsUsedAsItIs) {
  // A weak DES key is refused by the checked schedule, yet the server's DES
  // decrypts with it: the block must be made under that very key.
  const std::string weak("\x01\x01\x01\x01\x01\x01\x01\x01", 8);
  ASSERT_TRUE(install_.write_key(weak));
  Record rec;
  ASSERT_TRUE(parse(send_request(Request()).record, &rec));
  EXPECT_EQ(decrypt_block(weak, rec.block),
            NONCE + "alice:::pwd" + std::string(5, '\0'));
}

TEST_F(OpeningRequest, ModeFlags) {
  const char* const PROMPTED = "PROMPT,NOTSENSITIVE";
  const char* const PLAIN = "NOTSENSITIVE";
  struct {
    int prompt_mode, stored;
    std::vector<std::string> words;
    const char* flags;
  } const cases[] = {
      {0, 0, {"list"}, PLAIN},
      {1, 0, {"list"}, PROMPTED},
      {1, 1, {"list"}, PROMPTED},
      // Stored credentials for a locked or expired account: not prompted.
      {1, 1, {"userlocked"}, PLAIN},
      {1, 1, {"cmd", "pwdexpired"}, PLAIN},
      // The same words with credentials from the command line.
      {1, 0, {"userlocked"}, PROMPTED},
      {1, 0, {"cmd", "pwdexpired"}, PROMPTED},
      // Only the exact words count.
      {1, 1, {"UserLocked"}, PROMPTED},
      {1, 1, {"userlocked2"}, PROMPTED},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    Request r;
    r.prompt_mode = cases[i].prompt_mode;
    r.stored = cases[i].stored;
    r.words = cases[i].words;
    Record rec;
    ASSERT_TRUE(parse(send_request(r).record, &rec)) << "case " << i;
    EXPECT_EQ(rec.flags, cases[i].flags) << "case " << i;
    EXPECT_EQ(rec.words, cases[i].words) << "case " << i;
  }
}

TEST_F(OpeningRequest, WordsAndTotalLength) {
  Request r;
  r.words = {"bundle", "", "two words", std::string(300, 'w')};
  r.locale = "pt_BR";
  r.charset = "Cp1252";
  r.prompt_mode = 1;
  Seen seen = send_request(r);
  Record rec;
  ASSERT_TRUE(parse(seen.record, &rec));
  EXPECT_EQ(rec.locale, "pt_BR");
  EXPECT_EQ(rec.charset, "Cp1252");
  EXPECT_EQ(rec.word_count, 4);
  EXPECT_EQ(rec.words, r.words);
  EXPECT_EQ(rec.total, seen.record.size() - 4);
  EXPECT_EQ(rec.total, 6u + 7u + 20u + 2u + 24u + 4u + (4 + 6) + (4 + 0) +
                           (4 + 9) + (4 + 300));
}

TEST_F(OpeningRequest, DebugLinesNameTheWordsAndTotal) {
  captured_debug_log log;
  ASSERT_TRUE(log.ok());
  Request r;
  r.words = {"foo", "bar"};
  send_request(r);
  const std::string text = log.text();
  const char* const lines[] = {
      " Command and arguments: ::method=main ::loggername=tarvo\n",
      " foo ::method=main ::loggername=tarvo\n",
      " bar ::method=main ::loggername=tarvo\n",
      (" total_length: 66, Locale: en, Charset: Cp850, User name: alice "
       "::method=main ::loggername=tarvo\n")};
  size_t at = 0;
  for (const char* line : lines) {
    size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\nin:\n" << text;
    at = found;
  }
}

// Ends of the run: each runs in a child process.
class OpeningRequestDeathTest : public OpeningRequest {};

TEST_F(OpeningRequestDeathTest, OptionWordEndsTheRunWithStatus0) {
  for (const char* option : {"-user", "-pw"}) {
    auto run = [option] {
      Request r;
      r.words = {"cmd", option, "x"};
      send_request(r);
      exit(99);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "QAFNLS130") << option;
  }
}

TEST_F(OpeningRequestDeathTest, CredentialsTooLongForTheBlockLength) {
  // One byte more and L would wrap to a length the server cannot use.
  auto run = [] {
    std::string user(65520 - 3, 'u');
    Request r;
    r.user = user.c_str();
    r.password = "";
    send_request(r);
    exit(99);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "QAFNLS117");
}

TEST_F(OpeningRequestDeathTest, ConnectionClosedBeforeTheNonce) {
  auto run = [] {
    Request r;
    opening_request request = {r.user,   r.password, 0,       0,
                               r.locale, r.charset,  nullptr, 0};
    converse(
        [](peer_link& peer) {
          std::string handshake;
          peer.receive(2, &handshake);
        },
        [&](plat_socket s) { send_opening_request(s, &request); });
    exit(99);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(125), "QAFNLS119");
}

// The key file is read before the nonce: the peer here never sends one, so
// a client that waited for it would end with the connection's status 125.
void run_without_nonce() {
  Request r;
  opening_request request = {r.user,   r.password, 0,       0,
                             r.locale, r.charset,  nullptr, 0};
  converse(
      [](peer_link& peer) {
        std::string rest;
        peer.receive_until_closed(&rest);
      },
      [&](plat_socket s) { send_opening_request(s, &request); });
  exit(99);
}

TEST(KeyFileDeathTest, MissingKeyFile) {
  auto run = [&] {
    scoped_install install;  // no key file written
    if (!install.ok()) exit(98);
    run_without_nonce();
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(3), "QAFNLS114");
}

TEST(KeyFileDeathTest, ShortKeyFile) {
  auto run = [&] {
    scoped_install install;
    if (!install.write_key("1234567")) exit(98);
    run_without_nonce();
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(3), "QAFNLS115");
}

TEST(KeyFileDeathTest, KeyFileAccessDenied) {
  if (TEST_ON_WINDOWS) {
    // A folder in the key file's place cannot be opened: access denied.
    auto run = [&] {
      scoped_install install;
      std::error_code ec;
      if (!install.ok() ||
          !std::filesystem::create_directory(install.key_path(), ec))
        exit(98);
      run_without_nonce();
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(3), "QAFNLS124");
    return;
  }
  // Permission bits do not stop root: as root, the child reads the key as
  // the unprivileged account "nobody".
  const bool as_nobody = running_as_root();
  if (as_nobody) {
    ASSERT_TRUE(nobody_exists()) << "no account 'nobody'";
  }
  // Made here, not in the child: an unprivileged child could not remove
  // what it made as root.
  scoped_install install;
  ASSERT_TRUE(install.write_key("12345678"));
  std::error_code ec;
  std::filesystem::permissions(install.key_path(), std::filesystem::perms::none,
                               ec);
  ASSERT_FALSE(ec) << ec.message();
  auto run = [&] {
    if (as_nobody && !become_nobody()) exit(97);
    // Only the key file itself may be out of reach, not its folder.
    if (!can_enter(install.folder() + "/data")) exit(96);
    run_without_nonce();
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(3), "QAFNLS124");
}

}  // namespace
}  // namespace conversation_test
