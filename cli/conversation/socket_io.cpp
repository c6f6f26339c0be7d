#include "cli/conversation/socket_io.h"

#include <stdint.h>
#include <stdio.h>

#include "cli/com/debug_log.h"
#include "cli/com/exit_status.h"
#include "cli/com/fatal.h"
#include "common/byte_order/little_endian.h"

int readsock(plat_socket s, void* buf, int count) {
  if (count <= 0) return count;
  unsigned char* at = (unsigned char*)buf;
  int remaining = count;
  while (remaining > 0) {
    long got = plat_recv(s, at, (size_t)remaining);
    if (got <= 0) {
      // An orderly close is no failure of the system: it has no reason of
      // its own to give.
      if (got == 0) {
        debug_trace_reason("readsock", "the server closed the connection");
      } else {
        debug_trace_last_error("readsock", PLAT_ERROR_SYSTEM);
      }
      plat_close_socket(s);
      fatal_message(TARVO_EXIT_SYSTEM, "QAFNLS119");
    }
    at += got;
    remaining -= (int)got;
    if (remaining > 0) {
      debug_tracef("readsock", "partial read of %d bytes, %d remaining",
                   (int)got, remaining);
    }
  }
  return count;
}

namespace {

// A send that did not send all it was given: sent is -1 for a failure of
// the system, else the short count.
[[noreturn]] void send_failed(plat_socket s, int64_t sent, int64_t count) {
  // A short send is no failure of the system: nothing to ask it.
  if (sent < 0) {
    debug_trace_last_error("writesock", PLAT_ERROR_SYSTEM);
  } else {
    char reason[64];
    snprintf(reason, sizeof reason, "only %lld of %lld bytes sent",
             (long long)sent, (long long)count);
    debug_trace_reason("writesock", reason);
  }
  plat_close_socket(s);
  fatal_message(TARVO_EXIT_SYSTEM, "QAFNLS118");
}

}  // namespace

void writesock(plat_socket s, const void* buf, int count) {
  // Nothing to send: no call, so an empty text never counts as a failure.
  if (count <= 0) return;
  long sent = plat_send(s, buf, (size_t)count);
  if (sent != count) send_failed(s, sent, count);
}

uint32_t writesock_file(plat_socket s, const void* head, int head_bytes,
                        FILE* f, uint32_t count) {
  const int64_t sent = plat_send_file(
      s, head, head_bytes > 0 ? (size_t)head_bytes : 0, f, count);
  if (sent < 0) send_failed(s, sent, (int64_t)head_bytes + count);
  return (uint32_t)sent;
}

int readsock_i32(plat_socket s) {
  unsigned char bytes[4];
  readsock(s, bytes, 4);
  return (int32_t)load_le32(bytes);
}
