/*
 * Reserves a loopback TCP port by binding an unlistened socket to port 0, letting the kernel pick
 * one, then reading back the choice.
 */
#include "testing/unused_port_posix.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

unused_port::unused_port() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // On failure port_ stays 0 and the negative fd_ keeps the destructor from closing anything.
  if (fd_ < 0) return;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd_, (sockaddr*)&addr, sizeof addr) == 0 &&
      getsockname(fd_, (sockaddr*)&addr, &len) == 0) {
    port_ = ntohs(addr.sin_port);
  }
}

unused_port::~unused_port() {
  if (fd_ >= 0) close(fd_);
}
