// The POSIX settings readers on files from the fuzzer. The input's first two
// bytes (little-endian, modulo what follows) say how many of the remaining
// bytes are the settings file (the registry's stand-in, named by
// TARVO_REGISTRY); the rest is tarvoconfig.prop in the Documents folder of a
// temporary HOME. Both are written as files, as the client finds them.
//
// Checked against the file formats written out here on their own:
// - plat_read_registry_string: the first line whose start is the name (any
//   letter case) and "=" gives the value, the rest of the line without a
//   final CR before the LF; refused with a zero byte or 256 bytes or more,
//   and when it does not fit the caller's buffer (exact heap buffers of the
//   smallest sizes and those around the value's needs, so that a write past
//   one shows);
//   plat_registry_key_exists holds for the regular file;
// - getInstallDir: the Root value when there is one (else INSTALLLOCATION,
//   else the default, not compared), always a text inside its 256 bytes;
//   getDataFolder and getKeyFilePath inside theirs;
// - getPropertyValue and getPort: the lines as a 253-character line read
//   gives them, each up to its first zero byte; the last one holding "port="
//   gives the rest after that, trailing characters outside '!'..'~' cut, cut
//   again to the buffer; the port is that text as strtol reads it, held to
//   the int range, or -1 for none.
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/credentials/install_location.h"
#include "common/platform/platform.h"
#include "fuzz_home.h"

namespace {

void require(bool condition) {
  if (!condition) abort();
}

constexpr size_t REGISTRY_VALUE_BYTES = 256;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool starts_with_name(const std::string& line, const std::string& name) {
  if (line.size() <= name.size() || line[name.size()] != '=') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (lower(line[i]) != lower(name[i])) return false;
  }
  return true;
}

// The value of name in the settings file: 1 with *value, 0 when the first
// line naming it refuses, -1 when no line names it.
int registry_value(const std::string& file, const std::string& name,
                   std::string* value) {
  size_t at = 0;
  while (at < file.size()) {
    size_t end = file.find('\n', at);
    const bool has_lf = end != std::string::npos;
    if (!has_lf) end = file.size();
    const std::string line = file.substr(at, end - at);
    at = has_lf ? end + 1 : end;
    if (!starts_with_name(line, name)) continue;
    std::string v = line.substr(name.size() + 1);
    if (has_lf && !v.empty() && v.back() == '\r') v.pop_back();
    if (v.find('\0') != std::string::npos || v.size() >= REGISTRY_VALUE_BYTES) {
      return 0;
    }
    *value = v;
    return 1;
  }
  return -1;
}

bool visible(char c) { return (unsigned char)c >= 0x21 && (unsigned char)c <= 0x7E; }

// What getPropertyValue leaves in a buffer of cap bytes that held `before`.
std::string property_value(const std::string& file, const std::string& name,
                           size_t cap, const std::string& before) {
  const std::string search = name + "=";
  std::string value = before;
  size_t at = 0;
  while (at < file.size()) {
    // One line read: up to and with the LF, at most 253 characters.
    size_t end = at;
    while (end < file.size() && end - at < 253) {
      if (file[end++] == '\n') break;
    }
    std::string piece = file.substr(at, end - at);
    at = end;
    piece = piece.substr(0, piece.find('\0'));
    const size_t found = piece.find(search);
    if (found == std::string::npos || cap == 0) continue;
    std::string v = piece.substr(found + search.size());
    while (!v.empty() && !visible(v.back())) v.pop_back();
    if (v.size() > cap - 1) v.resize(cap - 1);
    value = v;
  }
  return value;
}

// Buffer sizes worth trying for a text that needs `need` bytes with its
// terminator: 0 to 2, and need - 2 to need + 2. Every size in between
// answers as its neighbours do, and a read of the file for each would make a
// run a hundred times slower.
std::vector<size_t> sizes_around(size_t need) {
  std::vector<size_t> sizes = {0, 1, 2};
  for (size_t cap = need < 2 ? 0 : need - 2; cap <= need + 2; ++cap) {
    if (cap > 2) sizes.push_back(cap);
  }
  return sizes;
}

void check_registry(const std::string& file, const char* name) {
  std::string want;
  const int found = registry_value(file, name, &want);
  // The sizes where an answer can change: the smallest and those around the
  // value's needs (its length and terminator).
  for (size_t cap : sizes_around(found == 1 ? want.size() + 1 : 0)) {
    std::unique_ptr<char[]> buf(new char[cap ? cap : 1]);
    const int got = plat_read_registry_string(name, buf.get(), cap);
    const bool fits = found == 1 && want.size() < cap;
    require(got == (fits ? 1 : 0));
    if (got) require(want == buf.get());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string documents = fuzz_home::documents();
  static const std::string registry = documents + "/../registry";
  static const std::string config = documents + "/tarvoconfig.prop";
  static const bool registry_set =
      setenv("TARVO_REGISTRY", registry.c_str(), 1) == 0;
  require(registry_set);
  if (size < 2) return 0;
  const size_t rest = size - 2;
  const size_t split = rest == 0 ? 0 : (size_t)(data[0] | data[1] << 8) % (rest + 1);
  const std::string settings((const char*)data + 2, split);
  const std::string prop((const char*)data + 2 + split, rest - split);
  fuzz_home::write_file(registry, settings.data(), settings.size());
  fuzz_home::write_file(config, prop.data(), prop.size());

  require(plat_registry_key_exists() == 1);
  check_registry(settings, "Root");
  check_registry(settings, "INSTALLLOCATION");

  char* install = getInstallDir();
  require(install != nullptr && strnlen(install, INSTALL_PATH_BYTES) < INSTALL_PATH_BYTES);
  std::string root;
  if (registry_value(settings, "Root", &root) == 1) require(root == install);
  free(install);
  char* data_folder = getDataFolder();
  require(data_folder != nullptr && strnlen(data_folder, INSTALL_PATH_BYTES) < INSTALL_PATH_BYTES);
  free(data_folder);
  char* key = getKeyFilePath();
  require(key != nullptr && strnlen(key, KEY_FILE_PATH_BYTES) < KEY_FILE_PATH_BYTES);
  require(strchr(key, '\\') == nullptr);
  free(key);

  // The port as getPort reads it, then the value into buffers of the sizes
  // around its needs and of the port buffer's, each exactly as large and
  // filled beforehand.
  const std::string text = property_value(prop, "port", PORT_VALUE_BYTES, "");
  int want_port = -1;
  if (!text.empty()) {
    const long n = strtol(text.c_str(), nullptr, 10);
    want_port = n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : (int)n;
  }
  require(getPort() == want_port);
  std::vector<size_t> caps = sizes_around(text.size() + 1);
  caps.push_back(PORT_VALUE_BYTES);
  for (size_t cap : caps) {
    if (cap > PORT_VALUE_BYTES) continue;
    std::unique_ptr<char[]> buf(new char[cap ? cap : 1]);
    if (cap) {
      memset(buf.get(), 'x', cap - 1);
      buf[cap - 1] = 0;
    }
    const std::string before = cap ? std::string(cap - 1, 'x') : std::string();
    require(getPropertyValue(config.c_str(), "port", buf.get(), cap) == buf.get());
    const std::string got = cap ? std::string(buf.get()) : std::string();
    require(got == property_value(prop, "port", cap, before));
  }
  return 0;
}
