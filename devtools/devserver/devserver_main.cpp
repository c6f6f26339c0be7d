// tarvo-devserver: a stand-in for the management server on 127.0.0.1, for
// trying the client by hand. Serves each client on a thread of its own.
//
//   tarvo-devserver [--port N] [--key FILE] [--users FILE]
//                   [--sink-port N] [--source-port N [--source-mib M]]
//
// --port   port to listen on (default 2044; 0 takes any free port)
// --key    the 8-byte key file shared with the client (default
//          CLISocketKey.dat); created with 8 random bytes when missing
// --users  lines user:password; without it every user is accepted
// --sink-port, --source-port  plain TCP ends for benchmarks (see
//          plain_streams.h): a sink that drops what it receives, a source
//          that sends M MiB (default 256) and closes; 0 takes a free port.
//          Their ports are printed as "sink on ..." and "source on ...".
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>

#include "devtools/devserver/devserver_session.h"
#include "devtools/devserver/plain_streams.h"
#include "devtools/devserver/server_protocol.h"

namespace {

constexpr int DEFAULT_PORT = 2044;
constexpr long NO_PORT = -1;

int usage() {
  fprintf(stderr,
          "usage: tarvo-devserver [--port N] [--key FILE] [--users FILE]\n"
          "                       [--sink-port N] [--source-port N "
          "[--source-mib M]]\n");
  return 2;
}

// A number from lowest to highest, or -1.
long number_in(const char* text, long lowest, long highest) {
  char* end;
  errno = 0;
  const long value = strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || errno != 0 || value < lowest ||
      value > highest) {
    return -1;
  }
  return value;
}

// Opens a plain stream's listener and starts serving it on a thread.
bool start_plain(long port, const char* what, uint32_t mib) {
  if (port == NO_PORT) return true;
  static server_listener listeners[2];
  server_listener* listener = &listeners[mib == 0 ? 0 : 1];
  if (!listener_open(listener, (int)port)) {
    fprintf(stderr, "devserver: cannot listen on 127.0.0.1:%ld: %s\n", port,
            strerror(errno));
    return false;
  }
  printf("%s on 127.0.0.1:%d\n", what, listener->port);
  if (mib == 0) {
    std::thread(serve_sink, listener).detach();
  } else {
    std::thread(serve_source, listener, mib).detach();
  }
  return true;
}

// Reads the 8 key bytes, or creates the file with random ones.
bool load_key(const char* path, unsigned char* key) {
  FILE* f = fopen(path, "rb");
  if (!f && errno == ENOENT) {
    if (!random_bytes(key, SERVER_KEY_BYTES)) return false;
    f = fopen(path, "wb");
    if (!f) return false;
    bool written = fwrite(key, 1, SERVER_KEY_BYTES, f) == SERVER_KEY_BYTES;
    if (fclose(f) != 0) written = false;
    if (written) fprintf(stderr, "devserver: created key file %s\n", path);
    return written;
  }
  if (!f) return false;
  bool read = fread(key, 1, SERVER_KEY_BYTES, f) == SERVER_KEY_BYTES;
  fclose(f);
  return read;
}

// Lines user:password; the first colon splits, so passwords may hold
// colons. Empty lines and lines without a colon are skipped.
bool load_users(const char* path, devserver_config* config) {
  FILE* f = fopen(path, "r");
  if (!f) return false;
  char line[1024];
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = '\0';
    char* colon = strchr(line, ':');
    if (!colon) continue;
    *colon = '\0';
    config->users[line] = colon + 1;
  }
  fclose(f);
  config->check_users = true;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int port = DEFAULT_PORT;
  const char* key_path = "CLISocketKey.dat";
  const char* users_path = nullptr;
  long sink_port = NO_PORT, source_port = NO_PORT, source_mib = 256;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 >= argc) return usage();
    if (strcmp(argv[i], "--port") == 0) {
      const long value = number_in(argv[++i], 0, 65535);
      if (value < 0) return usage();
      port = (int)value;
    } else if (strcmp(argv[i], "--sink-port") == 0) {
      if ((sink_port = number_in(argv[++i], 0, 65535)) < 0) return usage();
    } else if (strcmp(argv[i], "--source-port") == 0) {
      if ((source_port = number_in(argv[++i], 0, 65535)) < 0) return usage();
    } else if (strcmp(argv[i], "--source-mib") == 0) {
      if ((source_mib = number_in(argv[++i], 1, 4096)) < 0) return usage();
    } else if (strcmp(argv[i], "--key") == 0) {
      key_path = argv[++i];
    } else if (strcmp(argv[i], "--users") == 0) {
      users_path = argv[++i];
    } else {
      return usage();
    }
  }

  // Shared read-only by every session thread; lives until the process ends.
  static devserver_config config;
  if (!load_key(key_path, config.key)) {
    fprintf(stderr, "devserver: cannot read 8 key bytes from %s\n", key_path);
    return 1;
  }
  if (users_path && !load_users(users_path, &config)) {
    fprintf(stderr, "devserver: cannot read users file %s\n", users_path);
    return 1;
  }

  server_listener listener;
  if (!listener_open(&listener, port)) {
    fprintf(stderr, "devserver: cannot listen on 127.0.0.1:%d: %s\n", port,
            strerror(errno));
    return 1;
  }
  // The plain ends first: a script that has seen "listening on" finds
  // their ports already printed.
  if (!start_plain(sink_port, "sink", 0) ||
      !start_plain(source_port, "source", (uint32_t)source_mib)) {
    return 1;
  }
  printf("listening on 127.0.0.1:%d\n", listener.port);
  fflush(stdout);

  for (;;) {
    int fd;
    if (!listener_accept(&listener, -1, &fd)) {
      // Out of descriptors, say: wait a little instead of spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    std::thread(serve_session, &config, fd).detach();
  }
}
