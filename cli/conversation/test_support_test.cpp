// The operating-system side of the conversation tests' helpers: the
// listening socket and accepted connection of the scripted peer (the
// platform layer only has the client's side), the registry or registry
// file that points at a temporary installation, standard input and the
// environment. Test code only; both builds compile it.
#include "cli/conversation/test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <system_error>

#ifdef _WIN32
// Winsock first: windows.h alone would bring in the old winsock.h.
#include <winsock2.h>

#include <windows.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace conversation_test {

namespace {

#ifdef _WIN32
typedef SOCKET os_socket;
const os_socket NO_OS_SOCKET = INVALID_SOCKET;
void close_os_socket(os_socket s) { closesocket(s); }
const int SEND_FLAGS = 0;
const char NULL_DEVICE[] = "NUL";
#else
typedef int os_socket;
const os_socket NO_OS_SOCKET = -1;
void close_os_socket(os_socket s) { close(s); }
// The client may be gone (a death test): a failed send, never a signal.
const int SEND_FLAGS = MSG_NOSIGNAL;
const char NULL_DEVICE[] = "/dev/null";
#endif

// 1 when s has something to read (or was closed) within the peer timeout.
int wait_readable(os_socket s) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval limit;
  limit.tv_sec = PEER_TIMEOUT_MS / 1000;
  limit.tv_usec = (PEER_TIMEOUT_MS % 1000) * 1000;
  return select((int)s + 1, &set, nullptr, nullptr, &limit) == 1;
}

}  // namespace

bool PeerLink::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    int piece =
        (int)(bytes.size() - done < 65536 ? bytes.size() - done : 65536);
    int sent =
        ::send((os_socket)socket_, bytes.data() + done, piece, SEND_FLAGS);
    if (sent <= 0) return false;
    done += (size_t)sent;
  }
  return true;
}

bool PeerLink::send_u32(uint32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += (char)(value >> (8 * i));
  return send(bytes);
}

bool PeerLink::send_counted(const std::string& bytes) {
  return send_u32((uint32_t)bytes.size()) && send(bytes);
}

bool PeerLink::receive(size_t n, std::string* out) {
  char buf[65536];
  while (n > 0) {
    if (!wait_readable((os_socket)socket_)) return false;
    int want = (int)(n < sizeof buf ? n : sizeof buf);
    int got = ::recv((os_socket)socket_, buf, want, 0);
    if (got <= 0) return false;
    out->append(buf, (size_t)got);
    n -= (size_t)got;
  }
  return true;
}

bool PeerLink::receive_u32(uint32_t* value) {
  std::string bytes;
  if (!receive(4, &bytes)) return false;
  *value = 0;
  for (int i = 0; i < 4; ++i)
    *value |= (uint32_t)(unsigned char)bytes[i] << (8 * i);
  return true;
}

bool PeerLink::receive_until_closed(std::string* out) {
  char buf[65536];
  for (;;) {
    if (!wait_readable((os_socket)socket_)) return false;
    int got = ::recv((os_socket)socket_, buf, (int)sizeof buf, 0);
    if (got == 0) return true;
    if (got < 0) return false;
    out->append(buf, (size_t)got);
  }
}

Peer::Peer(std::function<void(PeerLink&)> script) {
  if (!plat_socket_startup()) return;
  os_socket listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == NO_OS_SOCKET) return;
  sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listener, (sockaddr*)&address, sizeof address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, (sockaddr*)&address, &length) != 0) {
    close_os_socket(listener);
    return;
  }
  listener_ = (intptr_t)listener;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([listener, script] {
    if (!wait_readable(listener)) return;
    os_socket accepted = accept(listener, nullptr, nullptr);
    if (accepted == NO_OS_SOCKET) return;
    // The scripts send commands in small pieces; held back by Nagle's rule
    // they would wait for the client's delayed acknowledgement each time.
    int on = 1;
    setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, (const char*)&on, sizeof on);
    PeerLink link((intptr_t)accepted);
    script(link);
    close_os_socket(accepted);
  });
}

Peer::~Peer() {
  join();
  if (listener_ != -1) close_os_socket((os_socket)listener_);
}

void Peer::join() {
  if (thread_.joinable()) thread_.join();
}

plat_socket connect_client(int port) {
  if (!plat_socket_startup()) return PLAT_NO_SOCKET;
  plat_socket s = plat_tcp_socket();
  if (s == PLAT_NO_SOCKET) return s;
  if (!plat_connect_loopback(s, port)) {
    plat_close_socket(s);
    return PLAT_NO_SOCKET;
  }
  return s;
}

void converse(std::function<void(PeerLink&)> script,
              std::function<void(plat_socket)> client) {
  Peer peer(script);
  if (peer.port() == 0) {
    fprintf(stderr, "converse: no listening socket\n");
    return;
  }
  plat_socket s = connect_client(peer.port());
  if (s == PLAT_NO_SOCKET) {
    fprintf(stderr, "converse: no connection\n");
    return;
  }
  client(s);
  plat_close_socket(s);
  peer.join();
}

namespace {

#ifdef _WIN32
unsigned long this_process_id() { return GetCurrentProcessId(); }

// Removes a tree given with the extended-length prefix, so that folders
// deeper than 260 characters go too (the C++ library cannot reach them).
void remove_long_tree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_long_tree(child);
      } else {
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

void remove_tree(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return;
  remove_long_tree(L"\\\\?\\" +
                   absolute.lexically_normal().make_preferred().wstring());
}
#else
unsigned long this_process_id() { return (unsigned long)getpid(); }

void remove_tree(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}
#endif

// The folder that holds every temporary directory of this process, removed
// when the process exits. A death test's child ends in exit() called by the
// code under test, so the destructors of the directories it made never run:
// they go with this folder instead, at exit. A child forked from a process
// that made the folder shares it and leaves it to its parent.
class ProcessTempRoot {
 public:
  ProcessTempRoot() : owner_(this_process_id()) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path candidate =
          base / ("conversation_test_" + std::to_string(seed()));
      if (std::filesystem::create_directory(candidate, ec)) {
        path_ = candidate;
        return;
      }
    }
  }

  ~ProcessTempRoot() {
    if (path_.empty() || this_process_id() != owner_) return;
    // Standard input may still be a file in here, which Windows would not
    // let go.
    if (!freopen(NULL_DEVICE, "r", stdin)) fclose(stdin);
    remove_tree(path_);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  unsigned long owner_;
  std::filesystem::path path_;
};

const std::filesystem::path& process_temp_root() {
  static ProcessTempRoot root;
  return root.path();
}

}  // namespace

ScopedTempDir::ScopedTempDir() {
  const std::filesystem::path& base = process_temp_root();
  if (base.empty()) return;
  std::error_code ec;
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path candidate = base / std::to_string(attempt);
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
    if (ec) return;
  }
}

ScopedTempDir::~ScopedTempDir() {
  if (!path_.empty()) remove_tree(path_);
}

bool write_file(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

#ifdef _WIN32

namespace {

// The registry tree that stands in for HKEY_LOCAL_MACHINE in this process.
std::string private_root_path() {
  return "Software\\TarvoConversationTest\\" +
         std::to_string(GetCurrentProcessId());
}

}  // namespace

ScopedInstall::ScopedInstall() {
  if (!dir_.ok()) return;
  std::error_code ec;
  std::filesystem::create_directory(dir_.path() / "data", ec);
  if (ec) return;
  // RegOverridePredefKey maps HKEY_LOCAL_MACHINE to a private tree for this
  // process only, so tests running at the same time in the same Wine prefix
  // never see each other's installation.
  HKEY root;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, private_root_path().c_str(), 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, &root,
                      nullptr) != ERROR_SUCCESS)
    return;
  HKEY key;
  LONG made =
      RegCreateKeyExA(root, "SOFTWARE\\Ostrel\\Velmar\\CurrentVersion", 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (made == ERROR_SUCCESS) {
    std::string value = dir_.path().string() + "\\";
    made = RegSetValueExA(key, "Root", 0, REG_SZ, (const BYTE*)value.c_str(),
                          (DWORD)(value.size() + 1));
    RegCloseKey(key);
  }
  if (made == ERROR_SUCCESS &&
      RegOverridePredefKey(HKEY_LOCAL_MACHINE, root) == ERROR_SUCCESS)
    ok_ = true;
  RegCloseKey(root);
}

ScopedInstall::~ScopedInstall() {
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  RegDeleteTreeA(HKEY_CURRENT_USER, private_root_path().c_str());
}

#else

ScopedInstall::ScopedInstall() {
  if (!dir_.ok()) return;
  std::error_code ec;
  std::filesystem::create_directory(dir_.path() / "data", ec);
  if (ec) return;
  // The registry of the POSIX build is the file TARVO_REGISTRY names.
  std::string registry = dir_.file("registry");
  if (!write_file(registry, "Root=" + dir_.path().string() + "/\n")) return;
  const char* old = getenv("TARVO_REGISTRY");
  had_registry_ = old != nullptr;
  if (old) saved_registry_ = old;
  ok_ = setenv("TARVO_REGISTRY", registry.c_str(), 1) == 0;
}

ScopedInstall::~ScopedInstall() {
  if (had_registry_) {
    setenv("TARVO_REGISTRY", saved_registry_.c_str(), 1);
  } else {
    unsetenv("TARVO_REGISTRY");
  }
}

#endif

std::filesystem::path ScopedInstall::key_path() const {
  return dir_.path() / "data" / "CLISocketKey.dat";
}

bool ScopedInstall::write_key(const std::string& bytes) {
  return ok_ && write_file(key_path().string(), bytes);
}

ScopedStdin::ScopedStdin(const std::string& bytes) {
  if (!dir_.ok()) return;
  std::string path = dir_.file("stdin");
  ok_ = write_file(path, bytes) && freopen(path.c_str(), "r", stdin);
}

ScopedStdin::~ScopedStdin() {
  // The file must be closed before its folder can go (Windows).
  if (!freopen(NULL_DEVICE, "r", stdin)) fclose(stdin);
}

#ifdef _WIN32

bool set_env(const char* name, const char* value) {
  // An empty value removes the variable.
  return _putenv_s(name, value ? value : "") == 0;
}

ScopedEnvironmentArray::ScopedEnvironmentArray(char** entries)
    : saved_(_environ) {
  _environ = entries;
}

ScopedEnvironmentArray::~ScopedEnvironmentArray() { _environ = saved_; }

#else

bool set_env(const char* name, const char* value) {
  return (value ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

ScopedEnvironmentArray::ScopedEnvironmentArray(char** entries)
    : saved_(environ) {
  environ = entries;
}

ScopedEnvironmentArray::~ScopedEnvironmentArray() { environ = saved_; }

#endif

}  // namespace conversation_test
