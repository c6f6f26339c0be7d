// The Win32 side of the loopback helpers.
#include "testing/loopback.h"

// Before windows.h, which would pull in the old winsock.h.
#include <winsock2.h>

#include <windows.h>
#include <ws2tcpip.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

int wait_readable(SOCKET s) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  struct timeval tv = {TEST_WAIT_MS / 1000, (TEST_WAIT_MS % 1000) * 1000};
  // Winsock ignores select's first argument. The result is 1 when the socket became readable or
  // has a connection waiting, 0 on time-out and SOCKET_ERROR on failure, so only 1 counts.
  return select(0, &set, NULL, NULL, &tv) == 1;
}

}  // namespace

int test_listen_loopback(plat_socket* listener, int* port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return 0;
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // getsockname takes the buffer size in len and writes back the port the system picked for the
  // zero port in addr.
  int len = sizeof addr;
  if (bind(s, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(s, 4) != 0 ||
      getsockname(s, (struct sockaddr*)&addr, &len) != 0) {
    closesocket(s);
    return 0;
  }
  *listener = (plat_socket)s;
  *port = ntohs(addr.sin_port);
  return 1;
}

plat_socket test_accept(plat_socket listener) {
  if (!wait_readable((SOCKET)listener)) return PLAT_NO_SOCKET;
  SOCKET s = accept((SOCKET)listener, NULL, NULL);
  return s == INVALID_SOCKET ? PLAT_NO_SOCKET : (plat_socket)s;
}

long test_recv(plat_socket s, void* data, size_t count) {
  if (!wait_readable((SOCKET)s)) return -1;
  // Unlike the POSIX side, there is no retry loop; Winsock reports a failure as SOCKET_ERROR.
  int n = recv((SOCKET)s, (char*)data, (int)count, 0);
  return n == SOCKET_ERROR ? -1 : (long)n;
}

int test_send_all(plat_socket s, const void* data, size_t count) {
  const char* p = (const char*)data;
  while (count > 0) {
    // No flag is passed here; a short send moves p on and sends the rest, and 0 or SOCKET_ERROR
    // gives 0.
    int n = send((SOCKET)s, p, (int)count, 0);
    if (n <= 0) return 0;
    p += n;
    count -= (size_t)n;
  }
  return 1;
}

int test_limit_receive_wait(plat_socket s) {
  // Winsock takes the receive time-out as a DWORD count of milliseconds, not a timeval.
  DWORD ms = TEST_WAIT_MS;
  return setsockopt((SOCKET)s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&ms,
                    sizeof ms) == 0;
}

void test_no_delay(plat_socket s) {
  BOOL on = TRUE;
  setsockopt((SOCKET)s, IPPROTO_TCP, TCP_NODELAY, (const char*)&on, sizeof on);
}

void test_close_with_reset(plat_socket s) {
  struct linger lg = {1, 0};
  setsockopt((SOCKET)s, SOL_SOCKET, SO_LINGER, (const char*)&lg, sizeof lg);
  closesocket((SOCKET)s);
}

void test_close(plat_socket s) { closesocket((SOCKET)s); }
