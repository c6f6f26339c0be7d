// One client session of the development server: the opening request, the
// user check and the command words turned into server commands.
#ifndef DEVTOOLS_DEVSERVER_DEVSERVER_SESSION_H_
#define DEVTOOLS_DEVSERVER_DEVSERVER_SESSION_H_

#include <map>
#include <string>

#include "devtools/devserver/server_protocol.h"

struct devserver_config {
  unsigned char key[SERVER_KEY_BYTES];
  // user -> password; with check_users off every user is accepted.
  bool check_users = false;
  std::map<std::string, std::string> users;
};

// Status sent for an unknown command, a malformed request or a refused user.
constexpr unsigned char DEVSERVER_STATUS_FAILED = 1;

// Serves the client on fd to the end and closes it. Writes one line per
// session (and per failure) on standard error.
void serve_session(const devserver_config* config, int fd);

// CRC-32 (the zip and PNG polynomial, reflected, 0xEDB88320) of the bytes.
uint32_t crc32_of(const std::string& bytes);

#endif  // DEVTOOLS_DEVSERVER_DEVSERVER_SESSION_H_
