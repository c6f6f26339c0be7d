// The stored password checked against OpenSSL's DES, an independent
// implementation: the key from DES_string_to_key("PLUMBOAT"), CBC with the
// fixed IV 51 3A C7 0E 92 6B F4 28. Files the client writes decrypt there,
// and files made there read back in the client.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "cli/credentials/stored_credentials.h"
#include "cli/credentials/stored_credentials_test_env.h"
#include "testing/debug_log_capture.h"
#include "testing/files.h"

namespace {


// DES-CBC of bytes (a multiple of 8 long) under the pass phrase's key.
std::string openssl_cbc(const std::string& bytes, int direction) {
  DES_cblock key;
  DES_string_to_key("PLUMBOAT", &key);
  DES_key_schedule ks;
  DES_set_key_unchecked(&key, &ks);
  DES_cblock iv = {0x51, 0x3A, 0xC7, 0x0E, 0x92, 0x6B, 0xF4, 0x28};
  std::string out(bytes.size(), '\0');
  DES_ncbc_encrypt((const unsigned char*)bytes.data(), (unsigned char*)&out[0],
                   (long)bytes.size(), &ks, &iv, direction);
  return out;
}

const char* const PASSWORDS[] = {
    "x",        "Secret7",  "eightch8", "fifteen-chars15", "sixteen-chars-16",
    "secret12", "secret27", "secret28",
};

TEST(StoredPasswordOpenssl, OursDecryptsThere) {
  OPEN_HOME(home);
  std::string long_password(STORED_PASSWORD_MAX, '\0');
  for (size_t i = 0; i < long_password.size(); ++i)
    long_password[i] = (char)(1 + i % 255);
  std::vector<std::string> passwords(std::begin(PASSWORDS),
                                     std::end(PASSWORDS));
  passwords.push_back(long_password);
  for (const std::string& password : passwords) {
    SCOPED_TRACE("password of " + std::to_string(password.size()) + " bytes");
    createPropFile("admin", password.c_str());
    std::string file;
    ASSERT_TRUE(read_file(home.path(), &file));
    const size_t n = password.size() / 8 * 8 + 16;
    ASSERT_EQ(file.size(), 16 + 5 + n);
    const std::string cipher = file.substr(15 + 5, n);
    EXPECT_EQ(openssl_cbc(cipher, DES_DECRYPT),
              password + std::string(n - password.size(), '\0'));
  }
}

TEST(StoredPasswordOpenssl, TheirsReadsBackHere) {
  OPEN_HOME(home);
  for (const char* password : PASSWORDS) {
    SCOPED_TRACE(password);
    const size_t p = strlen(password);
    const size_t n = p / 8 * 8 + 16;
    std::string plain(password, p);
    plain.resize(n, '\0');
    // Another copy may end the record with any byte.
    ASSERT_TRUE(write_file(
        home.path(), "user=ann\npassword=" + openssl_cbc(plain, DES_ENCRYPT) +
                         std::string(1, '\xA5')));
    char buf[CREDENTIAL_BYTES];
    ASSERT_EQ(getpasswordfrompropfile(buf, sizeof buf), buf);
    EXPECT_STREQ(buf, password);
  }
}

}  // namespace
