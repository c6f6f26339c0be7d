#include "cli/conversation/opening_request.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <utility>

#include "cli/cipher/des.h"
#include "cli/cipher/fixed_iv.h"
#include "cli/cipher/secret.h"
#include "cli/com/debug_log.h"
#include "cli/com/exit_status.h"
#include "cli/com/fatal.h"
#include "cli/conversation/owned_memory.h"
#include "cli/conversation/socket_io.h"
#include "cli/credentials/install_location.h"
#include "common/byte_order/little_endian.h"

namespace {

constexpr char MODE_FLAGS_PROMPTED[] = "PROMPT,NOTSENSITIVE";
constexpr char MODE_FLAGS_PLAIN[] = "NOTSENSITIVE";

// Reads the 8 key bytes of the key file. Every failure ends the run with
// status 3 before anything more is read from the server.
void read_key_file(unsigned char* key) {
  file_ptr f;
  int open_error = 0;
  {
    malloc_ptr<char> path(getKeyFilePath());
    if (!path) fatal_system_error(TARVO_EXIT_SYSTEM, "malloc");
    f.reset(fopen(path.get(), "rb"));
    if (!f) {
      open_error = errno;
      debug_reason reason(PLAT_ERROR_C_LIBRARY);
      debug_tracef("encrypt_credentials", "Key file -%s- could not be opened",
                   path.get());
      reason.trace("encrypt_credentials");
    }
  }
  if (!f) {
    fatal_message(TARVO_EXIT_KEY_FILE,
                  (open_error == EPERM || open_error == EACCES) ? "QAFNLS124"
                                                                : "QAFNLS114");
  }
  size_t got = fread(key, 1, OPENING_KEY_BYTES, f.get());
  f.reset();
  if (got < (size_t)OPENING_KEY_BYTES)
    fatal_message(TARVO_EXIT_KEY_FILE, "QAFNLS115");
}

// Appends bytes to the record under construction; *at moves past them.
void put(unsigned char** at, const void* bytes, size_t n) {
  memcpy(*at, bytes, n);
  *at += n;
}

void put_le32(unsigned char** at, uint32_t value) {
  store_le32(*at, value);
  *at += 4;
}

void put_le16(unsigned char** at, uint16_t value) {
  store_le16(*at, value);
  *at += 2;
}

void put_text_and_zero(unsigned char** at, const char* text) {
  put(at, text, strlen(text) + 1);
}

// The mode flags: not prompted for the account, nor for stored credentials
// of a locked or expired account; else prompted. A command word "-user" or
// "-pw" gives null.
const char* mode_flags_of(const opening_request* request, int word_count) {
  int account_state = 0;
  for (int i = 0; i < word_count; ++i) {
    const char* word = request->words[i];
    if (strcmp(word, "-user") == 0 || strcmp(word, "-pw") == 0) return nullptr;
    if (strcmp(word, "userlocked") == 0 || strcmp(word, "pwdexpired") == 0) {
      account_state = 1;
    }
  }
  return (!request->prompt_mode ||
          (request->stored_credentials_used && account_state))
             ? MODE_FLAGS_PLAIN
             : MODE_FLAGS_PROMPTED;
}

}  // namespace

uint16_t credentials_block_length(uint32_t n) {
  // Kept modulo 65536 by the 16-bit field; send_opening_request refuses the
  // texts for which that wraps.
  return (uint16_t)(n - n % 8 + 16);
}

bool credentials_fit(const opening_request* request) {
  // The 16-bit block length holds texts of at most 65519 bytes. tarvo's user
  // and password buffers (500 bytes each) stay far below; a longer text is a
  // caller's fault and refused like a malformed command line instead of
  // being sent with a wrapped, unreadable length.
  return strlen(request->user) + strlen(request->password) + 3 < 65520;
}

void encrypt_credentials(const unsigned char* key_bytes,
                         const unsigned char* nonce, const char* text,
                         uint16_t L, unsigned char* out) {
  secret_bytes plain_block(calloc(L ? L : 1, 1), L);
  unsigned char* plain = plain_block.get();
  if (!plain) fatal_system_error(TARVO_EXIT_SYSTEM, "des_buf malloc");

  // Nonce, text, then zeros up to L (at least one). The copies are bounded
  // by L so that a caller's short L cannot write past the buffer; with L
  // from credentials_block_length the whole text always fits.
  size_t n = strlen(text);
  size_t nonce_len = L < OPENING_NONCE_BYTES ? L : OPENING_NONCE_BYTES;
  memcpy(plain, nonce, nonce_len);
  size_t room = L > OPENING_NONCE_BYTES ? (size_t)L - OPENING_NONCE_BYTES : 0;
  memcpy(plain + nonce_len, text, n < room ? n : room);

  unsigned char key[OPENING_KEY_BYTES];
  memcpy(key, key_bytes, OPENING_KEY_BYTES);
  fixParity(key, 0);
  des_schedule schedule;
  // A weak or semi-weak key in the key file is the installation's choice:
  // the server's DES decrypts with it like with any other key, so the block
  // is encrypted under it rather than the run refused.
  if (!allocate_key_schedule(key, schedule))
    fatal_system_error(TARVO_EXIT_SYSTEM, "key malloc");
  unsigned char iv[DES_BLOCK_BYTES];
  fixed_iv(iv);
  // L is a multiple of 8 from credentials_block_length; a caller's odd L is
  // cut to whole blocks so that the cipher never writes past out.
  int32_t whole = (int32_t)(L - L % DES_BLOCK_BYTES);
  cbcCrypt(plain, 0, out, 0, whole, schedule, iv, 1);
  if (whole < L) memset(out + whole, 0, (size_t)(L - whole));

  release_key_schedule(schedule);
  wipe_secret(key, sizeof key);
  plain_block.reset();
}

opening_record_outcome build_opening_record(const opening_request* request,
                                            const unsigned char* key,
                                            const unsigned char* nonce,
                                            malloc_ptr<unsigned char>* record,
                                            size_t* record_len) {
  record->reset();
  *record_len = 0;
  if (!credentials_fit(request)) return OPENING_RECORD_TOO_LONG;

  size_t user_len = strlen(request->user);
  size_t password_len = strlen(request->password);
  secret_bytes text_block(malloc(user_len + password_len + 4),
                          user_len + password_len + 3);
  char* text = (char*)text_block.get();
  if (!text) fatal_system_error(TARVO_EXIT_SYSTEM, "malloc");
  memcpy(text, request->user, user_len);
  memcpy(text + user_len, ":::", 3);
  memcpy(text + user_len + 3, request->password, password_len + 1);
  uint16_t L =
      credentials_block_length((uint32_t)(user_len + 3 + password_len));

  malloc_ptr<unsigned char> block((unsigned char*)malloc(L));
  if (!block) fatal_system_error(TARVO_EXIT_SYSTEM, "des_data malloc");
  encrypt_credentials(key, nonce, text, L, block.get());
  text_block.reset();

  // An option word left among the command's words: nothing more goes to
  // the server.
  const int word_count = request->word_count > 0 ? request->word_count : 0;
  const char* mode_flags = mode_flags_of(request, word_count);
  if (!mode_flags) return OPENING_RECORD_OPTION_WORD;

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
  if (total > INT32_MAX - 4) return OPENING_RECORD_TOO_LONG;

  size_t len = 4 + (size_t)total;
  malloc_ptr<unsigned char> bytes((unsigned char*)malloc(len));
  if (!bytes) fatal_system_error(TARVO_EXIT_SYSTEM, "malloc");
  unsigned char* at = bytes.get();
  put_le32(&at, (uint32_t)total);
  put_text_and_zero(&at, request->locale);
  put_text_and_zero(&at, request->charset);
  put_text_and_zero(&at, mode_flags);
  put_le16(&at, (uint16_t)L);
  put(&at, block.get(), L);
  put_le32(&at, (uint32_t)word_count);
  for (int i = 0; i < word_count; ++i) {
    size_t word_len = strlen(request->words[i]);
    put_le32(&at, (uint32_t)word_len);
    put(&at, request->words[i], word_len);
  }
  *record = std::move(bytes);
  *record_len = len;
  return OPENING_RECORD_BUILT;
}

void send_opening_request(plat_socket s, const opening_request* request) {
  // The two handshake bytes, 1 then 2. One send carries both: the server
  // reads a byte stream, and a second tiny send would only wait for the
  // acknowledgement of the first.
  static const unsigned char handshake[2] = {1, 2};
  writesock(s, handshake, 2);
  if (!credentials_fit(request)) fatal_message(TARVO_EXIT_USAGE, "QAFNLS117");

  // The key file is read before the nonce is waited for: a run without a
  // usable key ends after the handshake alone.
  unsigned char key[OPENING_KEY_BYTES];
  read_key_file(key);
  unsigned char nonce[OPENING_NONCE_BYTES];
  readsock(s, nonce, OPENING_NONCE_BYTES);

  malloc_ptr<unsigned char> record;
  size_t record_len;
  opening_record_outcome outcome =
      build_opening_record(request, key, nonce, &record, &record_len);
  wipe_secret(key, sizeof key);
  if (outcome == OPENING_RECORD_OPTION_WORD)
    fatal_message(TARVO_EXIT_OK, "QAFNLS130");
  if (outcome == OPENING_RECORD_TOO_LONG)
    fatal_message(TARVO_EXIT_USAGE, "QAFNLS117");

  if (debug_mode) {
    debug_log("main", "Command and arguments:");
    for (int i = 0; i < request->word_count; ++i) {
      debug_log("main", request->words[i]);
    }
    debug_tracef("main",
                 "total_length: %u, Locale: %s, Charset: %s, User name: %s",
                 (unsigned)(record_len - 4), request->locale, request->charset,
                 request->user);
  }

  // The record goes in one call; field by field it would be dozens of small
  // sends.
  writesock(s, record.get(), (int)record_len);
}
