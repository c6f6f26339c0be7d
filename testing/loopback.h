// The other end of a loopback connection: plain calls for the platform
// layer's own tests, and a scripted peer on a thread for the tests of code
// that talks to the management server. Every wait has a time-out, so no
// test can hang.
#ifndef TESTING_LOOPBACK_H_
#define TESTING_LOOPBACK_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <thread>

#include "common/platform/platform.h"

// How long a helper waits for the other side before it gives up.
constexpr int TEST_WAIT_MS = 10000;

// A TCP socket listening on 127.0.0.1 at a port the system picks. Returns 1
// and fills *listener and *port, else 0.
int test_listen_loopback(plat_socket* listener, int* port);

// Accepts one connection, waiting at most TEST_WAIT_MS. Returns the
// connection or PLAT_NO_SOCKET.
plat_socket test_accept(plat_socket listener);

// Receives up to count bytes, waiting at most TEST_WAIT_MS for the first.
// Returns the count, 0 at end of stream, -1 on error or time-out.
long test_recv(plat_socket s, void* data, size_t count);

// Sends all count bytes (a peer that has gone makes it fail, never raises a
// signal). Returns 1, else 0.
int test_send_all(plat_socket s, const void* data, size_t count);

// Makes every later receive on s give up after TEST_WAIT_MS, so a test of
// plat_recv cannot hang.
int test_limit_receive_wait(plat_socket s);

// Sends small pieces at once instead of holding them back for the other
// side's delayed acknowledgement (Nagle's rule off).
void test_no_delay(plat_socket s);

// Closes s with a reset instead of an orderly shutdown.
void test_close_with_reset(plat_socket s);

void test_close(plat_socket s);

// The accepted connection, as the peer's script sees it. All calls return
// false once the connection is closed, failed or timed out.
class peer_link {
 public:
  explicit peer_link(plat_socket socket) : socket_(socket) {}
  bool send(const std::string& bytes);
  bool send_byte(int byte) { return send(std::string(1, (char)byte)); }
  // 4 bytes, little-endian.
  bool send_u32(uint32_t value);
  // A length-prefixed text: send_u32(size) and the bytes.
  bool send_counted(const std::string& bytes);
  // Exactly n bytes appended to *out.
  bool receive(size_t n, std::string* out);
  // A 4-byte little-endian number.
  bool receive_u32(uint32_t* value);
  // Everything until the other side closes, appended to *out.
  bool receive_until_closed(std::string* out);

 private:
  plat_socket socket_;
};

// A listening socket on 127.0.0.1 at a port of the system's choosing, and a
// thread that accepts one connection and runs the script on it, then closes
// the connection. The destructor waits for the thread.
class scripted_peer {
 public:
  explicit scripted_peer(std::function<void(peer_link&)> script);
  ~scripted_peer();
  scripted_peer(const scripted_peer&) = delete;
  scripted_peer& operator=(const scripted_peer&) = delete;

  // 0 when the listening socket could not be set up.
  int port() const { return port_; }
  // Waits for the script to finish.
  void join();

 private:
  plat_socket listener_ = PLAT_NO_SOCKET;
  int port_ = 0;
  std::thread thread_;
};

// Connects a client socket to 127.0.0.1:port through the platform layer, or
// returns PLAT_NO_SOCKET.
plat_socket connect_client(int port);

// Runs client on a socket connected to a peer that runs script, then closes
// the client's socket and waits for the peer. Also used inside death tests,
// where the client ends the process.
void converse(std::function<void(peer_link&)> script,
              std::function<void(plat_socket)> client);

#endif  // TESTING_LOOPBACK_H_
