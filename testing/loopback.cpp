// The scripted peer, over the plain loopback calls of each platform.
#include "testing/loopback.h"

#include <stdio.h>

bool peer_link::send(const std::string& bytes) {
  return test_send_all(socket_, bytes.data(), bytes.size()) == 1;
}

bool peer_link::send_u32(uint32_t value) {
  std::string bytes;
  // Least significant byte first: 0x01020304 goes out as 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes += (char)(value >> (8 * i));
  return send(bytes);
}

bool peer_link::send_counted(const std::string& bytes) {
  // The bytes go out only after the length prefix was sent.
  return send_u32((uint32_t)bytes.size()) && send(bytes);
}

bool peer_link::receive(size_t n, std::string* out) {
  char buf[65536];
  while (n > 0) {
    // Each read asks for at most what is still missing, so later bytes stay in the socket for the
    // next call. A time-out, error or end of stream (got <= 0) gives false, with what arrived so
    // far already appended.
    long got = test_recv(socket_, buf, n < sizeof buf ? n : sizeof buf);
    if (got <= 0) return false;
    out->append(buf, (size_t)got);
    n -= (size_t)got;
  }
  return true;
}

bool peer_link::receive_u32(uint32_t* value) {
  std::string bytes;
  if (!receive(4, &bytes)) return false;
  *value = 0;
  for (int i = 0; i < 4; ++i)
    *value |= (uint32_t)(unsigned char)bytes[i] << (8 * i);
  return true;
}

bool peer_link::receive_until_closed(std::string* out) {
  char buf[65536];
  for (;;) {
    long got = test_recv(socket_, buf, sizeof buf);
    // Only an orderly close (0) counts as success; a time-out or error is a failure.
    if (got == 0) return true;
    if (got < 0) return false;
    out->append(buf, (size_t)got);
  }
}

scripted_peer::scripted_peer(std::function<void(peer_link&)> script) {
  if (!plat_socket_startup()) return;
  plat_socket listener;
  int port;
  if (!test_listen_loopback(&listener, &port)) return;
  listener_ = listener;
  port_ = port;
  // The thread captures the listener and script by value, not this object; the destructor joins it
  // before closing the listener.
  thread_ = std::thread([listener, script] {
    plat_socket accepted = test_accept(listener);
    if (accepted == PLAT_NO_SOCKET) return;
    // The scripts send commands in small pieces.
    test_no_delay(accepted);
    peer_link link(accepted);
    script(link);
    test_close(accepted);
  });
}

scripted_peer::~scripted_peer() {
  join();
  if (listener_ != PLAT_NO_SOCKET) test_close(listener_);
}

void scripted_peer::join() {
  if (thread_.joinable()) thread_.join();
}

plat_socket connect_client(int port) {
  if (!plat_socket_startup()) return PLAT_NO_SOCKET;
  plat_socket s = plat_tcp_socket();
  if (s == PLAT_NO_SOCKET) return s;
  if (!plat_connect_loopback(s, port)) {
    plat_close_socket(s);
    return PLAT_NO_SOCKET;
  }
  return s;
}

void converse(std::function<void(peer_link&)> script,
              std::function<void(plat_socket)> client) {
  scripted_peer peer(script);
  if (peer.port() == 0) {
    fprintf(stderr, "converse: no listening socket\n");
    return;
  }
  plat_socket s = connect_client(peer.port());
  if (s == PLAT_NO_SOCKET) {
    fprintf(stderr, "converse: no connection\n");
    return;
  }
  client(s);
  // Closing the client's socket lets a script waiting in receive_until_closed see the end and
  // finish, so join can return.
  plat_close_socket(s);
  peer.join();
}
