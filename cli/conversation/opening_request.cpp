#include "cli/conversation/opening_request.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli/cipher/des.h"
#include "cli/cipher/fixed_iv.h"
#include "cli/com/debug_log.h"
#include "cli/com/exit_status.h"
#include "cli/com/fatal.h"
#include "cli/conversation/socket_io.h"
#include "cli/credentials/install_location.h"

namespace {

constexpr int KEY_BYTES = 8;
constexpr int NONCE_BYTES = 8;
constexpr char MODE_FLAGS_PROMPTED[] = "PROMPT,NOTSENSITIVE";
constexpr char MODE_FLAGS_PLAIN[] = "NOTSENSITIVE";

// Overwrites memory that held the password before it is released; volatile
// so that the stores are not dropped as dead.
void wipe(void* p, size_t n) {
  volatile unsigned char* v = (volatile unsigned char*)p;
  while (n--) *v++ = 0;
}

// Owns one malloc'd buffer: freed when the scope ends or at release(), also
// when a call in between ends the run (fuzz builds return from there).
class freed_at_end {
 public:
  explicit freed_at_end(void* p) : p_(p) {}
  ~freed_at_end() { release(); }
  freed_at_end(const freed_at_end&) = delete;
  freed_at_end& operator=(const freed_at_end&) = delete;
  void release() {
    free(p_);
    p_ = nullptr;
  }

 private:
  void* p_;
};

// Reads the 8 key bytes of the key file. Every failure ends the run with
// status 3 before anything more is read from the server.
void read_key_file(unsigned char* key) {
  char* path = getKeyFilePath();
  if (!path) fatal_system_error(TARVO_EXIT_SYSTEM, "malloc");
  FILE* f = fopen(path, "rb");
  int open_error = errno;
  free(path);
  if (!f) {
    fatal_message(TARVO_EXIT_KEY_FILE,
                  (open_error == EPERM || open_error == EACCES) ? "QAFNLS124"
                                                                : "QAFNLS114");
  }
  size_t got = fread(key, 1, KEY_BYTES, f);
  fclose(f);
  if (got < (size_t)KEY_BYTES) fatal_message(TARVO_EXIT_KEY_FILE, "QAFNLS115");
}

// The key schedule: 16 round keys, each in an allocation of its own.
void allocate_schedule(des_schedule schedule) {
  for (int i = 0; i < DES_ROUNDS; ++i) {
    schedule[i] = (unsigned char*)malloc(DES_ROUND_KEY_BYTES);
    if (!schedule[i]) fatal_system_error(TARVO_EXIT_SYSTEM, "key malloc");
  }
}

void release_schedule(des_schedule schedule) {
  for (int i = 0; i < DES_ROUNDS; ++i) {
    wipe(schedule[i], DES_ROUND_KEY_BYTES);
    free(schedule[i]);
  }
}

// Appends bytes to the record under construction; *at moves past them.
void put(unsigned char** at, const void* bytes, size_t n) {
  memcpy(*at, bytes, n);
  *at += n;
}

void put_text_and_zero(unsigned char** at, const char* text) {
  put(at, text, strlen(text) + 1);
}

// 4 bytes, little-endian whatever the host order.
void put_u32(unsigned char** at, uint32_t value) {
  for (int i = 0; i < 4; ++i) *(*at)++ = (unsigned char)(value >> (8 * i));
}

}  // namespace

uint16_t credentials_block_length(uint32_t n) {
  // Kept modulo 65536 by the 16-bit field; send_opening_request refuses the
  // texts for which that wraps.
  return (uint16_t)(n - n % 8 + 16);
}

void encrypt_credentials(plat_socket s, const char* text, uint16_t L,
                         unsigned char* out) {
  unsigned char* plain = (unsigned char*)calloc(L ? L : 1, 1);
  if (!plain) fatal_system_error(TARVO_EXIT_SYSTEM, "des_buf malloc");
  const freed_at_end plain_owner(plain);

  unsigned char key[KEY_BYTES];
  read_key_file(key);
  unsigned char nonce[NONCE_BYTES];
  readsock(s, nonce, NONCE_BYTES);

  // Nonce, text, then zeros up to L (at least one). The copies are bounded
  // by L so that a caller's short L cannot write past the buffer; with L
  // from credentials_block_length the whole text always fits.
  size_t n = strlen(text);
  size_t nonce_len = L < NONCE_BYTES ? L : NONCE_BYTES;
  memcpy(plain, nonce, nonce_len);
  size_t room = L > NONCE_BYTES ? (size_t)L - NONCE_BYTES : 0;
  memcpy(plain + nonce_len, text, n < room ? n : room);

  fixParity(key, 0);
  des_schedule schedule;
  allocate_schedule(schedule);
  // A weak or semi-weak key in the key file is the installation's choice:
  // the server's DES decrypts with it like with any other key, so the block
  // is encrypted under it rather than the run refused. (After fixParity the
  // parity refusal cannot occur.)
  if (keySchedule(key, 0, schedule) != DES_KEY_OK) {
    keyScheduleUnchecked(key, 0, schedule);
  }
  unsigned char iv[DES_BLOCK_BYTES];
  fixed_iv(iv);
  // L is a multiple of 8 from credentials_block_length; a caller's odd L is
  // cut to whole blocks so that the cipher never writes past out.
  int32_t whole = (int32_t)(L - L % DES_BLOCK_BYTES);
  cbcCrypt(plain, 0, out, 0, whole, schedule, iv, 1);
  if (whole < L) memset(out + whole, 0, (size_t)(L - whole));

  release_schedule(schedule);
  wipe(key, sizeof key);
  wipe(plain, L);
}

void send_opening_request(plat_socket s, const opening_request* request) {
  // The two handshake bytes, 1 then 2. One send carries both: the server
  // reads a byte stream, and a second tiny send would only wait for the
  // acknowledgement of the first.
  static const unsigned char handshake[2] = {1, 2};
  writesock(s, handshake, 2);

  size_t user_len = strlen(request->user);
  size_t password_len = strlen(request->password);
  // The 16-bit block length holds texts of at most 65519 bytes. tarvo's user
  // and password buffers (500 bytes each) stay far below; a longer text is a
  // caller's fault and refused like a malformed command line instead of
  // being sent with a wrapped, unreadable length.
  if (user_len + password_len + 3 >= 65520) {
    fatal_message(TARVO_EXIT_USAGE, "QAFNLS117");
  }
  char* text = (char*)malloc(user_len + password_len + 4);
  if (!text) fatal_system_error(TARVO_EXIT_SYSTEM, "malloc");
  freed_at_end text_owner(text);
  memcpy(text, request->user, user_len);
  memcpy(text + user_len, ":::", 3);
  memcpy(text + user_len + 3, request->password, password_len + 1);
  uint16_t L =
      credentials_block_length((uint32_t)(user_len + 3 + password_len));

  unsigned char* block = (unsigned char*)malloc(L);
  if (!block) fatal_system_error(TARVO_EXIT_SYSTEM, "des_data malloc");
  freed_at_end block_owner(block);
  encrypt_credentials(s, text, L, block);
  wipe(text, user_len + password_len + 3);
  text_owner.release();

  const int word_count = request->word_count > 0 ? request->word_count : 0;
  int account_state = 0;
  for (int i = 0; i < word_count; ++i) {
    const char* word = request->words[i];
    if (strcmp(word, "-user") == 0 || strcmp(word, "-pw") == 0) {
      // An option word left among the command's words: nothing more goes to
      // the server.
      block_owner.release();
      fatal_message(TARVO_EXIT_OK, "QAFNLS130");
    }
    if (strcmp(word, "userlocked") == 0 || strcmp(word, "pwdexpired") == 0) {
      account_state = 1;
    }
  }

  const char* mode_flags = (!request->prompt_mode ||
                            (request->stored_credentials_used && account_state))
                               ? MODE_FLAGS_PLAIN
                               : MODE_FLAGS_PROMPTED;

  // Every byte after the total_length field: three zero-terminated texts,
  // the 2-byte L and the block, the word count, and each word with its
  // 4-byte length. A command line stays far below 4 GiB; summed wide all
  // the same, and refused like an over-long text should it not fit.
  uint64_t total = (strlen(request->locale) + 1) +
                   (strlen(request->charset) + 1) + (strlen(mode_flags) + 1) +
                   2 + L + 4;
  for (int i = 0; i < word_count; ++i) {
    total += 4 + strlen(request->words[i]);
  }
  if (total > INT32_MAX - 4) fatal_message(TARVO_EXIT_USAGE, "QAFNLS117");

  if (debug_mode) {
    debug_log("main", "Command and arguments:");
    for (int i = 0; i < word_count; ++i) {
      debug_log("main", request->words[i]);
    }
    debug_tracef(
        "main", "total_length: %u, Locale: %s, Charset: %s, User name: %s",
        (unsigned)total, request->locale, request->charset, request->user);
  }

  // The record is laid out whole and sent in one call (layout:
  // doc/protocol.md); field by field it would be dozens of small sends.
  size_t record_len = 4 + (size_t)total;
  unsigned char* record = (unsigned char*)malloc(record_len);
  if (!record) fatal_system_error(TARVO_EXIT_SYSTEM, "malloc");
  freed_at_end record_owner(record);
  unsigned char* at = record;
  put_u32(&at, (uint32_t)total);
  put_text_and_zero(&at, request->locale);
  put_text_and_zero(&at, request->charset);
  put_text_and_zero(&at, mode_flags);
  const unsigned char length_field[2] = {(unsigned char)(L & 0xFF),
                                         (unsigned char)(L >> 8)};
  put(&at, length_field, 2);
  put(&at, block, L);
  block_owner.release();
  put_u32(&at, (uint32_t)word_count);
  for (int i = 0; i < word_count; ++i) {
    size_t len = strlen(request->words[i]);
    put_u32(&at, (uint32_t)len);
    put(&at, request->words[i], len);
  }
  writesock(s, record, (int)record_len);
}
