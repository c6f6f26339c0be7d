// The opening request: handshake bytes 1 and 2, then (after the server's
// 8-byte nonce) one length-prefixed record with locale, charset, mode flags,
// the DES-CBC credentials block and the command words. Byte layout:
// doc/protocol.md.
#ifndef CLI_CONVERSATION_OPENING_REQUEST_H_
#define CLI_CONVERSATION_OPENING_REQUEST_H_

#include <stddef.h>
#include <stdint.h>

#include "cli/conversation/owned_memory.h"
#include "common/platform/platform.h"

struct opening_request {
  const char* user;      // user name, zero-terminated
  const char* password;  // password, zero-terminated
  int prompt_mode;       // credentials given by the user
  int stored_credentials_used;
  const char* locale;   // language code, such as "de"
  const char* charset;  // charset name, such as "Cp850"
  char** words;         // command words, the command first
  int word_count;
};

// Bytes of the key file's key and of the server's nonce.
constexpr int OPENING_KEY_BYTES = 8;
constexpr int OPENING_NONCE_BYTES = 8;

// Block length L for a credentials text of n bytes: n - n % 8 + 16.
uint16_t credentials_block_length(uint32_t n);

// True when the credentials text user + ":::" + password is short enough
// (65519 bytes at most) for its block length to fit 16 bits.
bool credentials_fit(const opening_request* request);

// Fills out (L bytes) with the DES-CBC encryption of nonce + text + zero
// bytes under key (OPENING_KEY_BYTES, parity fixed on a copy; a weak key is
// used as it is) and the fixed IV. Ends the run with status 125 when memory
// runs out.
void encrypt_credentials(const unsigned char* key, const unsigned char* nonce,
                         const char* text, uint16_t L, unsigned char* out);

// The ways build_opening_record ends.
enum opening_record_outcome {
  OPENING_RECORD_BUILT,
  OPENING_RECORD_OPTION_WORD,  // a command word is exactly "-user" or "-pw"
  OPENING_RECORD_TOO_LONG,     // the credentials text or the record does not
                               // fit its length field
};

// Lays out the record that follows the nonce, whole: total_length, locale,
// charset, mode flags, L and the credentials block encrypted under key and
// nonce, the word count and the words (doc/protocol.md). On
// OPENING_RECORD_BUILT *record holds *record_len bytes, the caller's; on the
// other outcomes *record is left empty. No socket, no file: ends the run only
// when memory runs out (status 125, with the prefixes "malloc" and
// "des_data malloc" and those of encrypt_credentials).
opening_record_outcome build_opening_record(const opening_request* request,
                                            const unsigned char* key,
                                            const unsigned char* nonce,
                                            malloc_ptr<unsigned char>* record,
                                            size_t* record_len);

// Sends the whole opening request: the handshake, then, with the key file
// read and the nonce received, the record of build_opening_record. Returns
// only when everything is sent. A command word "-user" or "-pw" ends the run
// with QAFNLS130 and status 0; a credentials text too long for the 16-bit
// block length (65520 bytes or more) with QAFNLS117 and status 1, before the
// key file is read; the key file's failures with status 3 before the nonce
// is received; memory and socket failures with status 125.
void send_opening_request(plat_socket s, const opening_request* request);

#endif  // CLI_CONVERSATION_OPENING_REQUEST_H_
