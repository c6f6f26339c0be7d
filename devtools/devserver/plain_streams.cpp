/*
 * Accepts connections for ever and hands each to a detached thread that either drains it until the
 * peer closes or sends mib times sixteen 64 KiB chunks. A failed accept sleeps 100 ms and retries,
 * so a persistent error does not spin the processor.
 */
#include "devtools/devserver/plain_streams.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

void accept_for_ever(server_listener* listener, void (*serve)(int, uint32_t),
                     uint32_t argument) {
  for (;;) {
    int fd;
    if (!listener_accept(listener, -1, &fd)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    std::thread(serve, fd, argument).detach();
  }
}

void sink_one(int fd, uint32_t) {
  server_connection connection(fd);
  uint64_t total;
  (void)connection.discard_until_closed(&total);
}

void source_one(int fd, uint32_t mib) {
  server_connection connection(fd);
  const std::string chunk(65536, 'x');
  // Sixteen chunks of 65536 bytes make one MiB; the widening to 64 bits keeps mib * 16 from
  // wrapping.
  for (uint64_t i = 0; i < uint64_t{mib} * 16; ++i)
    if (!connection.send_bytes(chunk)) return;
}

}  // namespace

void serve_sink(server_listener* listener) {
  accept_for_ever(listener, sink_one, 0);
}

void serve_source(server_listener* listener, uint32_t mib) {
  accept_for_ever(listener, source_one, mib);
}
