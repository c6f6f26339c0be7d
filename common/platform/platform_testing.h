// Test helpers for the platform layer's own tests: the other end of a
// loopback connection, the settings store behind plat_read_registry_string,
// and the environment. Implemented once per platform
// (platform_testing_posix.cpp, platform_testing_win32.cpp) so that the
// contract test reads the same on both. Every wait has a time-out.
#ifndef COMMON_PLATFORM_PLATFORM_TESTING_H_
#define COMMON_PLATFORM_PLATFORM_TESTING_H_

#include <stddef.h>

#include "common/platform/platform.h"

// How long a helper waits for the other side before it gives up.
constexpr int TEST_WAIT_MS = 5000;

// A TCP socket listening on 127.0.0.1 at a port the system picks. Returns 1
// and fills *listener and *port, else 0.
int test_listen_loopback(plat_socket* listener, int* port);

// Accepts one connection, waiting at most TEST_WAIT_MS. Returns the
// connection or PLAT_NO_SOCKET.
plat_socket test_accept(plat_socket listener);

// Receives up to count bytes, waiting at most TEST_WAIT_MS for the first.
// Returns the count, 0 at end of stream, -1 on error or time-out.
long test_recv(plat_socket s, void* data, size_t count);

// Sends all count bytes. Returns 1, else 0.
int test_send_all(plat_socket s, const void* data, size_t count);

// Makes every later receive on s give up after TEST_WAIT_MS, so a test of
// plat_recv cannot hang.
int test_limit_receive_wait(plat_socket s);

// Closes s with a reset instead of an orderly shutdown.
void test_close_with_reset(plat_socket s);

void test_close(plat_socket s);

// Sets (value not null) or removes (value null) an environment variable.
int test_set_env(const char* name, const char* value);

// The settings store that plat_read_registry_string reads: on POSIX a file
// in a temporary folder named by TARVO_REGISTRY, on Windows the real key
// under HKEY_LOCAL_MACHINE. A test changes only values it names itself and
// puts everything back when the object goes away.
class test_settings {
 public:
  test_settings();
  ~test_settings();
  test_settings(const test_settings&) = delete;
  test_settings& operator=(const test_settings&) = delete;

  // 1 when the store can be used, else 0 and why in reason().
  int ready() const { return ready_; }
  const char* reason() const { return reason_; }

  // Stores the text value name, creating the key when it is missing.
  int set(const char* name, const char* value);
  // Stores size bytes as the value, exactly as given: on Windows with the
  // registry type `type` (1 REG_SZ, 4 REG_DWORD) and no terminator added; on
  // POSIX as the bytes after "name=" (the type is not looked at).
  int set_bytes(const char* name, unsigned long type, const void* data,
                size_t size);
  // Removes the key. Returns 0 when the key existed before the test (it is
  // not the test's to remove), or on failure.
  int remove_key();

 private:
  int ready_ = 0;
  const char* reason_ = "";
  // Platform state: the file path on POSIX, what existed before on Windows.
  struct state;
  state* state_ = nullptr;
};

#endif  // COMMON_PLATFORM_PLATFORM_TESTING_H_
