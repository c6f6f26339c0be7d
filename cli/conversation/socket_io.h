// Exact-count receive and one-call send on the server connection. Both end
// the run on failure: the socket is closed, the message printed and the
// status is 125.
#ifndef CLI_CONVERSATION_SOCKET_IO_H_
#define CLI_CONVERSATION_SOCKET_IO_H_

#include <stdint.h>
#include <stdio.h>

#include "common/platform/platform.h"

// Receives exactly count bytes into buf, calling receive until all have
// arrived; returns count. A count of 0 or less returns at once. A closed
// connection or receive error: QAFNLS119, exit 125.
int readsock(plat_socket s, void* buf, int count);

// Sends count bytes in one send call; a result other than count: QAFNLS118,
// exit 125. A count of 0 or less sends nothing.
void writesock(plat_socket s, const void* buf, int count);

// Sends the head_bytes at head and then the next count bytes of the open,
// unbuffered file f, the file's pages straight to the socket where the
// system can (plat_send_file). Returns how many of the file's bytes were
// sent: fewer than count only when the file ended or could not be read
// further. A failed send: QAFNLS118, exit 125, as writesock.
uint32_t writesock_file(plat_socket s, const void* head, int head_bytes,
                        FILE* f, uint32_t count);

// Receives 4 bytes as readsock does and gives them as a little-endian
// 32-bit integer, whatever the host order.
int readsock_i32(plat_socket s);

#endif  // CLI_CONVERSATION_SOCKET_IO_H_
