// The opening request: handshake bytes 1 and 2, then (after the server's
// 8-byte nonce) one length-prefixed record with locale, charset, mode flags,
// the DES-CBC credentials block and the command words. Byte layout:
// doc/protocol.md.
#ifndef CLI_CONVERSATION_OPENING_REQUEST_H_
#define CLI_CONVERSATION_OPENING_REQUEST_H_

#include <stdint.h>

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

// Block length L for a credentials text of n bytes: n - n % 8 + 16.
uint16_t credentials_block_length(uint32_t n);

// Reads the key file, receives the server nonce and fills out (L bytes) with
// the DES-CBC encryption of nonce + text + zero bytes under the key file's
// key (parity fixed) and the fixed IV. Ends the run on every failure (key
// file: status 3; memory, socket: 125).
void encrypt_credentials(plat_socket s, const char* text, uint16_t L,
                         unsigned char* out);

// Sends the whole opening request. Returns only when everything is sent. A
// command word "-user" or "-pw" ends the run with QAFNLS130 and status 0; a
// credentials text too long for the 16-bit block length (65520 bytes or
// more) with QAFNLS117 and status 1.
void send_opening_request(plat_socket s, const opening_request* request);

#endif  // CLI_CONVERSATION_OPENING_REQUEST_H_
