// The stored-credentials file from the fuzzer: its bytes, after a first
// byte that picks the case, as CLICredentials.prop in the Documents folder
// of a temporary HOME, read the way a run without credentials reads it.
// - Even first byte: the file is the rest of the input. The readers fill
//   buffers of exactly the given size (main's 500 bytes, and a small size
//   from the first byte), so a write past one shows; each leaves a text
//   inside its buffer, readStoredCredentials finds both exactly when the two
//   single readers do and gives the same texts, and readPassword reports at
//   most its buffer's size.
// - Odd first byte: the rest, split at its zero bytes, is a user name and a
//   password stored with createPropFile. A pair the store accepts (both not
//   empty, within the stored limits) reads back unchanged unless the user
//   name holds a line feed, which ends the name's line; a pair the store
//   refuses leaves no file.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "cli/credentials/stored_credentials.h"
#include "fuzz_home.h"

namespace {

void require(bool condition) {
  if (!condition) abort();
}

struct exact_text {
  explicit exact_text(int size) : size(size), bytes(new char[(size_t)size]) {}
  int size;
  std::unique_ptr<char[]> bytes;
  char* get() { return bytes.get(); }
  bool terminated() const { return strnlen(bytes.get(), (size_t)size) < (size_t)size; }
};

void read_back(int size) {
  exact_text user(size), password(size), user_alone(size), password_alone(size);
  const int both = readStoredCredentials(user.get(), password.get(), size);
  require(user.terminated() && password.terminated());
  const char* u = getuserfrompropfile(user_alone.get(), size);
  const char* p = getpasswordfrompropfile(password_alone.get(), size);
  require(user_alone.terminated() && password_alone.terminated());
  require(both == (u != nullptr && p != nullptr));
  if (both) {
    require(strcmp(user.get(), u) == 0 && strcmp(password.get(), p) == 0);
  } else {
    require(user.get()[0] == 0 && password.get()[0] == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    (void)fuzz_home::documents();
    char buf[CREDENTIALS_PATH_BYTES];
    require(getCredentialsFile(buf) == 1);
    return std::string(buf);
  }();
  if (size < 1) return 0;
  const std::string rest((const char*)data + 1, size - 1);

  if (data[0] % 2 == 0) {
    fuzz_home::write_file(path, rest.data(), rest.size());
    read_back(CREDENTIAL_BYTES);
    read_back(1 + data[0] / 2 % 40);
    for (int cap : {0, 8, 16, CREDENTIAL_BYTES}) {
      std::unique_ptr<unsigned char[]> buf(new unsigned char[cap ? cap : 1]);
      const int n = readPassword(path.c_str(), buf.get(), cap);
      require(n >= 0 && n <= cap);
    }
    return 0;
  }

  const size_t zero = rest.find('\0');
  const std::string user = rest.substr(0, zero);
  const std::string password =
      zero == std::string::npos
          ? std::string()
          : rest.substr(zero + 1, rest.find('\0', zero + 1) - zero - 1);
  remove(path.c_str());
  createPropFile(user.c_str(), password.c_str());
  const bool refused = user.empty() || password.empty() ||
                       user.size() > STORED_USER_MAX ||
                       password.size() > STORED_PASSWORD_MAX;
  if (refused) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f) fclose(f);
    require(f == nullptr);
  } else if (user.find('\n') == std::string::npos) {
    exact_text got_user(CREDENTIAL_BYTES);
    exact_text got_password(CREDENTIAL_BYTES);
    require(readStoredCredentials(got_user.get(), got_password.get(),
                                  CREDENTIAL_BYTES) == 1);
    require(user == got_user.get() && password == got_password.get());
  }
  return 0;
}
