// The server command loop: one-byte commands from the management server
// (print, read lines, environment, current directory, uploads) until command
// 20 brings the exit status. Codes and replies: doc/protocol.md.
#ifndef CLI_CONVERSATION_COMMAND_LOOP_H_
#define CLI_CONVERSATION_COMMAND_LOOP_H_

#include <stdint.h>
#include <stdio.h>

#include "common/platform/platform.h"

// Serves commands until command 20 and returns its status byte as a signed
// 8-bit number; returns 2 after QAFNLS113 for a code outside the table.
// Every other outcome ends the process from inside.
int chat_with_server(plat_socket s);

// Commands 10, 11: receives a counted text and writes it up to its first 0
// byte, then flushes the stream. Memory stays bounded whatever length the
// server announces; a text above 1 MiB is written on as it arrives.
void print_text(plat_socket s, FILE* stream);
void read_line(plat_socket s, int echo);  // commands 12, 13
// Commands 30 and 40 take names of at most 128 KiB; a longer one, like a
// negative length, is a broken connection: QAFNLS119, exit 125.
void send_env_var(plat_socket s);      // command 30
void send_environment(plat_socket s);  // command 32
void send_cwd(plat_socket s);          // command 35
void read_file(plat_socket s);         // command 40

// Reads all of standard input (at most 8 MiB - 1 bytes; more ends the run
// with QAFNLS116 and status 10). Adds the bytes read to *counter. Returns the
// buffer, owned by the caller.
unsigned char* read_stdin(uint32_t* counter);

#endif  // CLI_CONVERSATION_COMMAND_LOOP_H_
