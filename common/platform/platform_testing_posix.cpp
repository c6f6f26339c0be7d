// The POSIX side of the platform tests' helpers.
#include "common/platform/platform_testing.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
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

// Implements the platform tests' helpers with BSD sockets, poll and setenv. Each wait goes through
// wait_readable, which polls for at most TEST_WAIT_MS and retries when a signal interrupts it.
// Sockets made here carry close-on-exec. test_settings keeps its values in memory as name/value
// pairs in insertion order, and rewrites the whole file as "name=value" lines on every change. The
// constructor makes a fresh folder under TMPDIR or /tmp and points TARVO_REGISTRY at the file in
// it. The destructor removes both and puts the variable back as it was.
int wait_readable(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, TEST_WAIT_MS);
  } while (n < 0 && errno == EINTR);
  // Only one descriptor is polled, so 1 means ready, while 0 means the wait timed out.
  return n == 1;
}

}  // namespace

int test_listen_loopback(plat_socket* listener, int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  // The port is left at 0 by the memset, so the system picks a free one.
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
  int fd = accept4((int)listener, nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? PLAT_NO_SOCKET : fd;
}

long test_recv(plat_socket s, void* data, size_t count) {
  if (!wait_readable((int)s)) return -1;
  ssize_t n;
  do {
    // Interrupted receives are retried; the earlier poll means this recv does not wait.
    n = recv((int)s, data, count, 0);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : (long)n;
}

int test_send_all(plat_socket s, const void* data, size_t count) {
  const char* p = (const char*)data;
  while (count > 0) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
    ssize_t n = send((int)s, p, count, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 also counts as failure, so the loop cannot spin without making progress.
    if (n <= 0) return 0;
    p += n;
    count -= (size_t)n;
  }
  return 1;
}

int test_limit_receive_wait(plat_socket s) {
  // 5000 ms becomes 5 seconds and 0 microseconds.
  struct timeval tv = {TEST_WAIT_MS / 1000, (TEST_WAIT_MS % 1000) * 1000};
  return setsockopt((int)s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

void test_close_with_reset(plat_socket s) {
  // Lingering turned on with a zero time makes close send a reset instead of an orderly close.
  struct linger lg = {1, 0};
  setsockopt((int)s, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  close((int)s);
}

void test_close(plat_socket s) { close((int)s); }

int test_set_env(const char* name, const char* value) {
  if (value == nullptr) return unsetenv(name) == 0;
  return setenv(name, value, 1) == 0;
}

// The store is a file in a fresh temporary folder; TARVO_REGISTRY names it
// while the object lives.
struct test_settings::state {
  std::string folder;
  std::string file;
  int had_variable = 0;
  std::string old_variable;
  std::vector<std::pair<std::string, std::string>> values;

  int write() const {
    // Mode "wb" truncates the file, so every pair is written afresh each time.
    FILE* f = fopen(file.c_str(), "wb");
    if (f == nullptr) return 0;
    for (const auto& v : values) {
      fwrite(v.first.data(), 1, v.first.size(), f);
      fputc('=', f);
      fwrite(v.second.data(), 1, v.second.size(), f);
      fputc('\n', f);
    }
    return fclose(f) == 0;
  }
};

test_settings::test_settings() {
  state_ = new state;
  const char* tmp = getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  std::string pattern = std::string(tmp != nullptr && tmp[0] ? tmp : "/tmp") +
                        "/platform_settings_XXXXXX";
  // mkdtemp overwrites the XXXXXX in place, so it needs a writable copy of the pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    reason_ = "cannot make a temporary folder";
    return;
  }
  state_->folder = name.data();
  state_->file = state_->folder + "/CurrentVersion";
  // The old value is saved before setenv replaces it, so the destructor can restore it.
  const char* old = getenv("TARVO_REGISTRY");
  if (old != nullptr) {
    state_->had_variable = 1;
    state_->old_variable = old;
  }
  setenv("TARVO_REGISTRY", state_->file.c_str(), 1);
  ready_ = 1;
}

test_settings::~test_settings() {
  // The folder name is empty when mkdtemp failed, and then there is nothing to remove.
  if (!state_->folder.empty()) {
    unlink(state_->file.c_str());
    rmdir(state_->folder.c_str());
  }
  if (state_->had_variable) {
    setenv("TARVO_REGISTRY", state_->old_variable.c_str(), 1);
  } else {
    unsetenv("TARVO_REGISTRY");
  }
  delete state_;
}

int test_settings::set(const char* name, const char* value) {
  return set_bytes(name, 1, value, strlen(value));
}

int test_settings::set_bytes(const char* name, unsigned long type,
                             const void* data, size_t size) {
  (void)type;
  if (!ready_) return 0;
  std::string value((const char*)data, size);
  // A name already stored keeps its place in the file, and only its value changes.
  for (auto& v : state_->values) {
    if (v.first == name) {
      v.second = value;
      return state_->write();
    }
  }
  state_->values.emplace_back(name, value);
  return state_->write();
}

int test_settings::remove_key() {
  if (!ready_) return 0;
  // Clearing the pairs means a later set writes a file holding only the new values.
  state_->values.clear();
  // A file that is already gone (ENOENT) still counts as removed.
  return unlink(state_->file.c_str()) == 0 || errno == ENOENT;
}
