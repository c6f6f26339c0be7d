// The Win32 side of the platform tests' helpers.
#include "common/platform/platform_testing.h"

// Before windows.h, which would pull in the old winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

int wait_readable(SOCKET s) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  // Splits the wait into whole seconds and microseconds; if TEST_WAIT_MS were 2500, tv would be
  // {2, 500000}. Winsock ignores select's first argument, and the result is 1 only when the one
  // socket is ready, so a time-out (0) or an error gives 0.
  struct timeval tv = {TEST_WAIT_MS / 1000, (TEST_WAIT_MS % 1000) * 1000};
  return select(0, &set, NULL, NULL, &tv) == 1;
}

}  // namespace

int test_listen_loopback(plat_socket* listener, int* port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return 0;
  struct sockaddr_in addr;
  // The zeroed port asks the system for a free one, which getsockname reads back below.
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  // On any failure the socket is closed, and *listener and *port stay untouched.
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
  // The bounded wait makes a test whose client never connects fail instead of hanging.
  if (!wait_readable((SOCKET)listener)) return PLAT_NO_SOCKET;
  SOCKET s = accept((SOCKET)listener, NULL, NULL);
  return s == INVALID_SOCKET ? PLAT_NO_SOCKET : (plat_socket)s;
}

long test_recv(plat_socket s, void* data, size_t count) {
  // A closed peer gives 0 from recv; a time-out or an error gives -1.
  if (!wait_readable((SOCKET)s)) return -1;
  int n = recv((SOCKET)s, (char*)data, (int)count, 0);
  return n == SOCKET_ERROR ? -1 : (long)n;
}

int test_send_all(plat_socket s, const void* data, size_t count) {
  const char* p = (const char*)data;
  while (count > 0) {
    // send may take only part of the bytes, so the loop goes on from where it stopped; an error or
    // a zero send ends it with 0.
    int n = send((SOCKET)s, p, (int)count, 0);
    if (n <= 0) return 0;
    p += n;
    count -= (size_t)n;
  }
  return 1;
}

int test_limit_receive_wait(plat_socket s) {
  DWORD ms = TEST_WAIT_MS;
  // On Windows SO_RCVTIMEO takes a DWORD of milliseconds.
  return setsockopt((SOCKET)s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&ms,
                    sizeof ms) == 0;
}

void test_close_with_reset(plat_socket s) {
  // Lingering on with zero time makes closesocket abort the connection, so the peer sees a reset
  // rather than an orderly close.
  struct linger lg = {1, 0};
  setsockopt((SOCKET)s, SOL_SOCKET, SO_LINGER, (const char*)&lg, sizeof lg);
  closesocket((SOCKET)s);
}

void test_close(plat_socket s) { closesocket((SOCKET)s); }

int test_set_env(const char* name, const char* value) {
  // An empty value removes the variable.
  return _putenv_s(name, value != nullptr ? value : "") == 0;
}

namespace {

// Ordered outermost first; the destructor walks it backwards.
const char* const kKeyChain[] = {
    "SOFTWARE\\Ostrel",
    "SOFTWARE\\Ostrel\\Velmar",
    "SOFTWARE\\Ostrel\\Velmar\\CurrentVersion",
};
constexpr int kKeyDepth = sizeof kKeyChain / sizeof kKeyChain[0];

int key_exists(const char* path) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return 0;
  }
  RegCloseKey(key);
  return 1;
}

}  // namespace

// What the registry held before the test, to put back afterwards.
struct test_settings::state {
  // Whether each key of kKeyChain was there before the test; only keys that were absent are
  // deleted afterwards.
  int existed[kKeyDepth] = {};
  struct saved_value {
    std::string name;
    int existed = 0;
    DWORD type = 0;
    std::vector<BYTE> data;
  };
  std::vector<saved_value> saved;

  // Only a name's first change is remembered, so the saved value is the one from before the test.
  // A value that is absent keeps existed at 0 and is deleted later.
  void remember(HKEY key, const char* name) {
    for (const saved_value& v : saved) {
      if (v.name == name) return;
    }
    saved_value v;
    v.name = name;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, NULL, &v.type, NULL, &size) ==
        ERROR_SUCCESS) {
      v.data.resize(size);
      if (RegQueryValueExA(key, name, NULL, &v.type, v.data.data(), &size) ==
          ERROR_SUCCESS) {
        v.existed = 1;
        // The second read may report fewer bytes than the first.
        v.data.resize(size);
      }
    }
    saved.push_back(v);
  }
};

test_settings::test_settings() {
  state_ = new state;
  for (int i = 0; i < kKeyDepth; i++) {
    state_->existed[i] = key_exists(kKeyChain[i]);
  }
  // A trial write tells whether this account may change the machine's keys.
  HKEY key;
  // This also creates any missing outer keys, which the destructor removes again because their
  // existed flags are 0.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKeyChain[kKeyDepth - 1], 0, NULL, 0,
                      KEY_ALL_ACCESS, NULL, &key, NULL) != ERROR_SUCCESS) {
    reason_ = "no write access to HKEY_LOCAL_MACHINE";
    return;
  }
  RegCloseKey(key);
  ready_ = 1;
}

test_settings::~test_settings() {
  HKEY key;
  // If remove_key deleted the key, this open fails and nothing is restored.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeyChain[kKeyDepth - 1], 0,
                    KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    for (const state::saved_value& v : state_->saved) {
      if (v.existed) {
        RegSetValueExA(key, v.name.c_str(), 0, v.type, v.data.data(),
                       (DWORD)v.data.size());
      } else {
        RegDeleteValueA(key, v.name.c_str());
      }
    }
    RegCloseKey(key);
  }
  // Keys the test made go again, deepest first.
  for (int i = kKeyDepth - 1; i >= 0; i--) {
    // RegDeleteKeyA cannot delete a key that still has subkeys, hence deepest first.
    if (!state_->existed[i]) RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKeyChain[i]);
  }
  delete state_;
}

int test_settings::set(const char* name, const char* value) {
  // The size counts the terminator: "ab" stores 3 bytes.
  return set_bytes(name, REG_SZ, value, strlen(value) + 1);
}

int test_settings::set_bytes(const char* name, unsigned long type,
                             const void* data, size_t size) {
  if (!ready_) return 0;
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKeyChain[kKeyDepth - 1], 0, NULL, 0,
                      KEY_ALL_ACCESS, NULL, &key, NULL) != ERROR_SUCCESS) {
    return 0;
  }
  // Called before the write, so the old value is captured.
  state_->remember(key, name);
  LONG rc =
      RegSetValueExA(key, name, 0, (DWORD)type, (const BYTE*)data, (DWORD)size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

int test_settings::remove_key() {
  // A key that was there before the test is never deleted; a key that is already gone counts as
  // success.
  if (!ready_ || state_->existed[kKeyDepth - 1]) return 0;
  LONG rc = RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKeyChain[kKeyDepth - 1]);
  if (rc == ERROR_FILE_NOT_FOUND) return 1;
  if (rc != ERROR_SUCCESS) return 0;
  // Its values went with it; nothing is left to put back.
  state_->saved.clear();
  return 1;
}
