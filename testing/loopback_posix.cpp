// The POSIX side of the loopback helpers.
#include "testing/loopback.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace {

int wait_readable(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  int n;
  do {
    // Retries when a signal interrupts the wait; the result is true only when fd became readable
    // within TEST_WAIT_MS, false on time-out or error.
    n = poll(&p, 1, TEST_WAIT_MS);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}

}  // namespace

int test_listen_loopback(plat_socket* listener, int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  // Port 0 in the zeroed address lets the system pick a free port; getsockname then reads back
  // which one.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, (struct sockaddr*)&addr, sizeof addr) != 0 ||
      listen(fd, 4) != 0 ||
      getsockname(fd, (struct sockaddr*)&addr, &len) != 0) {
    close(fd);
    return 0;
  }
  *listener = fd;
  *port = ntohs(addr.sin_port);
  return 1;
}

plat_socket test_accept(plat_socket listener) {
  if (!wait_readable((int)listener)) return PLAT_NO_SOCKET;
  // SOCK_CLOEXEC keeps the connection from passing into programs a test starts with exec.
  int fd = accept4((int)listener, nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? PLAT_NO_SOCKET : fd;
}

long test_recv(plat_socket s, void* data, size_t count) {
  if (!wait_readable((int)s)) return -1;
  ssize_t n;
  do {
    n = recv((int)s, data, count, 0);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : (long)n;
}

int test_send_all(plat_socket s, const void* data, size_t count) {
  const char* p = (const char*)data;
  while (count > 0) {
    // MSG_NOSIGNAL turns a gone peer into an EPIPE error instead of SIGPIPE; an interrupted call
    // is retried, and a short send moves p on and sends the rest.
    ssize_t n = send((int)s, p, count, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    p += n;
    count -= (size_t)n;
  }
  return 1;
}

int test_limit_receive_wait(plat_socket s) {
  // 10000 ms splits into 10 seconds and 0 microseconds.
  struct timeval tv = {TEST_WAIT_MS / 1000, (TEST_WAIT_MS % 1000) * 1000};
  return setsockopt((int)s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

void test_no_delay(plat_socket s) {
  int on = 1;
  setsockopt((int)s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void test_close_with_reset(plat_socket s) {
  // Linger on with a zero time makes close discard unsent data and send a reset.
  struct linger lg = {1, 0};
  setsockopt((int)s, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  close((int)s);
}

void test_close(plat_socket s) { close((int)s); }
