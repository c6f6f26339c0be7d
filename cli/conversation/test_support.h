// Helpers of the conversation tests: a scripted server peer on a real
// loopback socket, a temporary installation with a key file, standard input
// fed from a file, and environment changes. The operating-system side lives
// in test_support_test.cpp, which only the test binary builds.
#ifndef CLI_CONVERSATION_TEST_SUPPORT_H_
#define CLI_CONVERSATION_TEST_SUPPORT_H_

#include <stdint.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "common/platform/platform.h"

namespace conversation_test {

// Every wait of the peer gives up after this long, so no test can hang.
constexpr int PEER_TIMEOUT_MS = 10000;

// The accepted connection, as the peer thread sees it. All calls return
// false once the connection is closed, failed or timed out.
class PeerLink {
 public:
  explicit PeerLink(intptr_t socket) : socket_(socket) {}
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
  intptr_t socket_;
};

// A listening socket on 127.0.0.1 at a port of the system's choosing, and a
// thread that accepts one connection and runs the script on it, then closes
// the connection. The destructor waits for the thread.
class Peer {
 public:
  explicit Peer(std::function<void(PeerLink&)> script);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // 0 when the listening socket could not be set up.
  int port() const { return port_; }
  // Waits for the script to finish.
  void join();

 private:
  intptr_t listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Connects a client socket to 127.0.0.1:port through the platform layer, or
// returns PLAT_NO_SOCKET.
plat_socket connect_client(int port);

// Runs client on a socket connected to a peer that runs script, then closes
// the client's socket and waits for the peer. Also used inside death tests,
// where the client ends the process.
void converse(std::function<void(PeerLink&)> script,
              std::function<void(plat_socket)> client);

// A temporary directory, removed with everything in it at the end.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  std::string file(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

bool write_file(const std::string& path, const std::string& bytes);

// A temporary installation made the install directory of this process (the
// registry's Root): its data folder holds the key file once write_key has
// been called. Undone by the destructor.
class ScopedInstall {
 public:
  ScopedInstall();
  ~ScopedInstall();
  ScopedInstall(const ScopedInstall&) = delete;
  ScopedInstall& operator=(const ScopedInstall&) = delete;

  bool ok() const { return ok_; }
  bool write_key(const std::string& bytes);
  std::filesystem::path key_path() const;

 private:
  ScopedTempDir dir_;
  bool ok_ = false;
  std::string saved_registry_;  // POSIX: the TARVO_REGISTRY it replaced
  bool had_registry_ = false;
};

// Standard input read from a file with the given bytes (in the C library's
// default text mode, as tarvo reads it) until the destructor, which points
// it at the null device.
class ScopedStdin {
 public:
  explicit ScopedStdin(const std::string& bytes);
  ~ScopedStdin();
  ScopedStdin(const ScopedStdin&) = delete;
  ScopedStdin& operator=(const ScopedStdin&) = delete;

  bool ok() const { return ok_; }

 private:
  ScopedTempDir dir_;
  bool ok_ = false;
};

// Sets (value non-null) or removes an environment variable of this process.
bool set_env(const char* name, const char* value);

// Replaces the process environment array by entries (null-terminated) until
// the destructor restores the real one.
class ScopedEnvironmentArray {
 public:
  explicit ScopedEnvironmentArray(char** entries);
  ~ScopedEnvironmentArray();
  ScopedEnvironmentArray(const ScopedEnvironmentArray&) = delete;
  ScopedEnvironmentArray& operator=(const ScopedEnvironmentArray&) = delete;

 private:
  char** saved_;
};

}  // namespace conversation_test

#endif  // CLI_CONVERSATION_TEST_SUPPORT_H_
