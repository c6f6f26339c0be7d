#include "cli/credentials/stored_credentials.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "cli/credentials/stored_credentials_test_env.h"
#include "common/platform/platform.h"
#include "testing/debug_log_capture.h"
#include "testing/files.h"


namespace {

using credentials_test::hex;
using credentials_test::log_entries;
using credentials_test::NEVER_A_PROCESS;
using credentials_test::read_back;
using credentials_test::ReadBack;

// What main gets from the one read of the file: both, or neither.
ReadBack read_both() {
  ReadBack r;
  char user[CREDENTIAL_BYTES];
  char password[CREDENTIAL_BYTES];
  memset(user, 'Z', sizeof user);
  memset(password, 'Z', sizeof password);
  const int found = readStoredCredentials(user, password, sizeof user);
  r.has_user = r.has_password = found == 1;
  r.user = std::string(user, strnlen(user, sizeof user));
  r.password = std::string(password, strnlen(password, sizeof password));
  return r;
}

// The ciphertext of a file laid out for a user name of user_len bytes.
std::string ciphertext_of(const std::string& file, size_t user_len) {
  const size_t start = 5 + user_len + 1 + 9;
  if (file.size() < start + 1) return "";
  return file.substr(start, file.size() - start - 1);
}

// ---------------------------------------------------------------------------
// The cipher of the stored password.

TEST(PasswordCrypt, LengthsAndRoundTrip) {
  const int32_t LENGTHS[] = {0, 1, 7, 8, 15, 16, 487};
  for (int32_t p : LENGTHS) {
    SCOPED_TRACE("password of " + std::to_string(p) + " bytes");
    std::string password((size_t)p, 'q');
    for (int32_t i = 0; i < p; ++i) password[(size_t)i] = (char)('!' + i % 90);
    const int32_t n = passwordCryptLength(p, 1);
    EXPECT_EQ(n, p / 8 * 8 + 16);
    unsigned char* cipher =
        passwordCrypt((const unsigned char*)password.data(), p, 1);
    ASSERT_NE(cipher, nullptr);
    unsigned char* plain = passwordCrypt(cipher, n, 0);
    ASSERT_NE(plain, nullptr);
    // The password and between 9 and 16 zero bytes after it.
    std::string expected = password + std::string((size_t)(n - p), '\0');
    EXPECT_EQ(hex(std::string((const char*)plain, (size_t)n)), hex(expected));
    EXPECT_GE(n - p, 9);
    EXPECT_LE(n - p, 16);
    free(cipher);
    free(plain);
  }
  EXPECT_EQ(passwordCryptLength(0, 1), 16);
  EXPECT_EQ(passwordCryptLength(13, 0), 13);
  EXPECT_EQ(passwordCrypt((const unsigned char*)"x", -1, 1), nullptr);
  EXPECT_EQ(passwordCrypt((const unsigned char*)"x", INT32_MAX, 1), nullptr);
}

TEST(PasswordCrypt, DecryptingAPartialBlockReadsNoFurther) {
  // A damaged file's ciphertext need not be whole blocks; the missing bytes
  // count as zeros. (Under the sanitizers a read past the 13 bytes fails.)
  unsigned char* cipher = passwordCrypt((const unsigned char*)"abc", 3, 1);
  ASSERT_NE(cipher, nullptr);
  std::vector<unsigned char> partial(cipher, cipher + 13);
  unsigned char* plain = passwordCrypt(partial.data(), 13, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(memcmp(plain, "abc", 4), 0);
  free(cipher);
  free(plain);
}

// ---------------------------------------------------------------------------
// The file as written.

TEST(StoredCredentials, PathInTheDocumentsFolder) {
  OPEN_HOME(home);
  captured_debug_log log;
  ASSERT_TRUE(log.ok());
  char buf[CREDENTIALS_PATH_BYTES];
  ASSERT_EQ(getCredentialsFile(buf), 1);
  EXPECT_EQ(std::string(buf),
            home.folder() + plat_path_separator + "CLICredentials.prop");
  EXPECT_EQ(log_entries(log.text()), std::vector<std::string>({
                                         "Folder is " + std::string(buf) +
                                             " ::method=getCredentialsFile",
                                     }));
}

// A file written by another copy of the client: user admin, password
// Secret7, the ciphertext made with OpenSSL's DES_string_to_key("PLUMBOAT")
// and the fixed IV. 37 bytes; the last byte is any value (here 0x00).
const char OTHER_COPYS_FILE[] =
    "user=admin\npassword="
    "\xF8\x44\x4C\x2C\x0B\xDB\xB4\xFF\x83\xBD\x2B\x12\xEF\x09\xBD\x95";

TEST(StoredCredentials, SameBytesAsAnotherCopyOfTheClient) {
  OPEN_HOME(home);
  const std::string theirs(OTHER_COPYS_FILE, sizeof OTHER_COPYS_FILE);
  ASSERT_EQ(theirs.size(), 37u);
  createPropFile("admin", "Secret7");
  std::string ours;
  ASSERT_TRUE(read_file(home.path(), &ours));
  ASSERT_EQ(ours.size(), 37u) << hex(ours);
  // Everything but the final byte, which readers skip; this client writes a
  // line feed there.
  EXPECT_EQ(hex(ours.substr(0, 36)), hex(theirs.substr(0, 36)));
  EXPECT_EQ(ours[36], '\n');

  ASSERT_TRUE(write_file(home.path(), theirs));
  ReadBack r = read_back();
  EXPECT_TRUE(r.has_user);
  EXPECT_TRUE(r.has_password);
  EXPECT_EQ(r.user, "admin");
  EXPECT_EQ(r.password, "Secret7");
}

// Passwords whose ciphertexts hold the bytes a careless reader trips over,
// found by trying "secret<n>" for n = 0, 1, 2, ... until each shows up.
struct PasswordCase {
  const char* what;
  const char* user;
  std::string password;
  // A check on the ciphertext that the case exists for.
  bool (*shape)(const std::string& cipher);
};

bool any(const std::string&) { return true; }
bool has_line_feed(const std::string& c) {
  return c.find('\n') != std::string::npos;
}
bool has_inner_zero(const std::string& c) {
  return c.find('\0', 1) != std::string::npos;
}
bool starts_with_zero(const std::string& c) { return !c.empty() && c[0] == 0; }
bool ends_with_zero(const std::string& c) {
  return !c.empty() && c.back() == 0;
}

TEST(StoredCredentials, EveryStoredFileReadsBack) {
  OPEN_HOME(home);
  const PasswordCase CASES[] = {
      {"7 bytes", "admin", "abcdefg", any},
      {"8 bytes", "admin", "abcdefgh", any},
      {"15 bytes", "admin", "abcdefghijklmno", any},
      {"16 bytes", "admin", "abcdefghijklmnop", any},
      {"487 bytes, the longest", "admin", std::string(487, 'p'), any},
      {"one byte", "a", "x", any},
      {"blanks, colons and high bytes", "DOMAIN\\ann b", "p w:::\xE4\xFF\x7F",
       any},
      {"line feed in the ciphertext", "admin", "secret12", has_line_feed},
      {"zero byte inside the ciphertext", "admin", "secret27", has_inner_zero},
      {"ciphertext starting with a zero byte", "admin", "secret28",
       starts_with_zero},
      {"ciphertext ending with a zero byte", "admin", "secret395",
       ends_with_zero},
      {"user name holding password=", "xpassword=y", "secret27",
       has_inner_zero},
      {"user name of 499 bytes", nullptr, "pw", any},
      {"the largest store: 499-byte name, 487-byte password", nullptr,
       std::string(487, 'P'), any},
  };
  const std::string long_user(STORED_USER_MAX, 'u');
  for (const PasswordCase& c : CASES) {
    SCOPED_TRACE(c.what);
    const std::string user = c.user ? c.user : long_user;
    createPropFile(user.c_str(), c.password.c_str());
    std::string file;
    ASSERT_TRUE(read_file(home.path(), &file));
    const size_t p = c.password.size();
    const size_t n = p / 8 * 8 + 16;
    ASSERT_EQ(file.size(), 16 + user.size() + n) << hex(file);
    EXPECT_EQ(file.substr(0, 5 + user.size() + 10),
              "user=" + user + "\npassword=");
    EXPECT_EQ(file.back(), '\n');
    const std::string cipher = ciphertext_of(file, user.size());
    EXPECT_TRUE(c.shape(cipher)) << "the case lost its point: " << hex(cipher);
    // Not the password in plain sight.
    EXPECT_EQ(file.find(c.password), std::string::npos);

    for (const ReadBack& r : {read_back(), read_both()}) {
      EXPECT_TRUE(r.has_user);
      EXPECT_TRUE(r.has_password);
      EXPECT_EQ(r.user, user);
      EXPECT_EQ(r.password, c.password);
    }
  }
}

TEST(StoredCredentials, DebugLinesOfAStoreAndAReadBack) {
  OPEN_HOME(home);
  captured_debug_log log;
  ASSERT_TRUE(log.ok());
  createPropFile("admin", "Secret7");
  read_back();
  const std::string folder =
      "Folder is " + home.path() + " ::method=getCredentialsFile";
  EXPECT_EQ(
      log_entries(log.text()),
      std::vector<std::string>({
          "Attempting the creation of CLICredentials.prop ::method="
          "createPropFile",
          folder,
          "CLICredentials.prop created with new password ::method="
          "createPropFile",
          folder,
          "Found user info from prop file... ::method=getuserfrompropfile",
          folder,
          "Found passwd info from prop file... ::method="
          "getpasswordfrompropfile",
      }));
}

TEST(StoredCredentials, SecondStoreReplacesTheFirstWhole) {
  OPEN_HOME(home);
  createPropFile("a-rather-long-user-name", "a rather long password");
  createPropFile("bob", "pw");
  std::string file;
  ASSERT_TRUE(read_file(home.path(), &file));
  EXPECT_EQ(file.size(), 16u + 3 + 16) << hex(file);
  EXPECT_EQ(file.substr(0, 18), "user=bob\npassword=");
  ReadBack r = read_back();
  EXPECT_EQ(r.user, "bob");
  EXPECT_EQ(r.password, "pw");
  // Nothing is left beside it.
  EXPECT_FALSE(std::filesystem::exists(home.temporary()));
}

// Stores that must leave an existing file as it was.
TEST(StoredCredentials, RefusedStoresLeaveTheFileAlone) {
  OPEN_HOME(home);
  const std::string BEFORE = "user=old\npassword=whatever\n";
  const std::string user_500(500, 'u');
  const std::string password_488(488, 'p');
  struct Case {
    const char* what;
    const char* user;
    const char* password;
    // The line after "Attempting ...", or null for no line at all.
    const char* line;
  } CASES[] = {
      {"empty user name", "", "pw", nullptr},
      {"empty password", "bob", "", nullptr},
      {"no user name", nullptr, "pw", nullptr},
      {"no password", "bob", nullptr, nullptr},
      {"user name of 500 bytes", user_500.c_str(), "pw",
       "User name or password too long to be read back, CLICredentials.prop "
       "is not created ::method=createPropFile"},
      {"password of 488 bytes", "bob", password_488.c_str(),
       "User name or password too long to be read back, CLICredentials.prop "
       "is not created ::method=createPropFile"},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_file(home.path(), BEFORE));
    captured_debug_log log;
    ASSERT_TRUE(log.ok());
    createPropFile(c.user, c.password);
    std::string after;
    ASSERT_TRUE(read_file(home.path(), &after));
    EXPECT_EQ(after, BEFORE);
    EXPECT_FALSE(std::filesystem::exists(home.temporary()));
    std::vector<std::string> expected;
    if (c.line) {
      expected.push_back(
          "Attempting the creation of CLICredentials.prop "
          "::method=createPropFile");
      expected.push_back(c.line);
    }
    EXPECT_EQ(log_entries(log.text()), expected);
  }
}

// A line giving the system's reason for a failure under method: its words,
// then its number.
bool is_reason_entry(const std::string& entry, const std::string& method) {
  const std::string head = "Reason: ";
  const std::string tail = ") ::method=" + method;
  return entry.compare(0, head.size(), head) == 0 &&
         entry.size() > head.size() + tail.size() &&
         entry.compare(entry.size() - tail.size(), tail.size(), tail) == 0 &&
         entry.find(" (err") != std::string::npos;
}

TEST(StoredCredentials, StoreThatCannotCompleteKeepsTheOldFile) {
  OPEN_HOME(home);
  createPropFile("old", "old password");
  std::string before;
  ASSERT_TRUE(read_file(home.path(), &before));
  // A folder where the new file would be written: its open fails, for root
  // as for anyone. The folder is not the store's to remove.
  std::error_code ec;
  std::filesystem::create_directory(home.temporary(), ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(write_file(home.temporary() + "/inside", "x"));
  captured_debug_log log;
  ASSERT_TRUE(log.ok());
  createPropFile("new", "new password");
  std::string after;
  ASSERT_TRUE(read_file(home.path(), &after));
  EXPECT_EQ(hex(after), hex(before));
  EXPECT_TRUE(std::filesystem::is_directory(home.temporary()));
  const std::vector<std::string> entries = log_entries(log.text());
  ASSERT_EQ(entries.size(), 4u) << log.text();
  EXPECT_EQ(entries[2],
            "CLICredentials.prop is not created ::method=createPropFile");
  EXPECT_TRUE(is_reason_entry(entries[3], "createPropFile")) << entries[3];
  ReadBack r = read_back();
  EXPECT_EQ(r.user, "old");
  EXPECT_EQ(r.password, "old password");
}

TEST(StoredCredentials, TemporariesOfEndedStoresAreRemoved) {
  OPEN_HOME(home);
  const std::string ended = home.temporary_of(NEVER_A_PROCESS);
  // A store and a removal each clear what ended stores left; both hold
  // credentials.
  for (int removal = 0; removal < 2; ++removal) {
    SCOPED_TRACE(removal ? "removal" : "store");
    ASSERT_TRUE(write_file(ended, "user=old\npassword=whatever\n"));
    if (removal) {
      removeCredentialsFile();
      EXPECT_FALSE(std::filesystem::exists(home.path()));
    } else {
      createPropFile("bob", "pw");
      EXPECT_EQ(read_back().user, "bob");
    }
    EXPECT_FALSE(std::filesystem::exists(ended));
    EXPECT_FALSE(std::filesystem::exists(home.temporary()));
  }
}

// ---------------------------------------------------------------------------
// Files the client did not write, or no file.

TEST(StoredCredentials, NoFileOrAnEmptyOne) {
  OPEN_HOME(home);
  {
    captured_debug_log log;
    ASSERT_TRUE(log.ok());
    ReadBack r = read_back();
    EXPECT_FALSE(r.has_user);
    EXPECT_FALSE(r.has_password);
    const std::vector<std::string> entries = log_entries(log.text());
    ASSERT_EQ(entries.size(), 7u) << log.text();
    EXPECT_EQ(entries[1], "Propfile - " + home.path() +
                              " - could not be loaded "
                              "::method=getuserfrompropfile");
    EXPECT_TRUE(is_reason_entry(entries[2], "getuserfrompropfile"))
        << entries[2];
    EXPECT_EQ(entries[4], "Propfile - " + home.path() +
                              " - could not be loaded ::method=readPassword");
    EXPECT_TRUE(is_reason_entry(entries[5], "readPassword")) << entries[5];
  }
  ASSERT_TRUE(write_file(home.path(), ""));
  captured_debug_log log;
  ASSERT_TRUE(log.ok());
  char user[CREDENTIAL_BYTES];
  char password[CREDENTIAL_BYTES];
  EXPECT_EQ(getuserfrompropfile(user, sizeof user), nullptr);
  EXPECT_EQ(getpasswordfrompropfile(password, sizeof password), nullptr);
  const std::string folder =
      "Folder is " + home.path() + " ::method=getCredentialsFile";
  EXPECT_EQ(
      log_entries(log.text()),
      std::vector<std::string>({
          folder,
          "Prop file is empty.Size is ::: 0  ::method=getuserfrompropfile",
          folder,
          "Prop file is empty.Size is ::: 0  ::method=readPassword",
          "Either prop file is not present or if present, does not have "
          "the passwd info inside that, returning NULL "
          "::method=getpasswordfrompropfile",
      }));
}

TEST(StoredCredentials, HandEditedFiles) {
  OPEN_HOME(home);
  createPropFile("admin", "Secret7");
  std::string stored;
  ASSERT_TRUE(read_file(home.path(), &stored));
  const std::string cipher = ciphertext_of(stored, 5);
  struct Case {
    const char* what;
    std::string file;
    bool has_user;
    const char* user;
    bool has_password;
    const char* password;  // null: anything but the plain text below
  } CASES[] = {
      // The carriage return stays in the name; the ciphertext's length is
      // counted from the line feed, so the password is still found.
      {"CR LF line ends", "user=admin\r\npassword=" + cipher + "\r\n", true,
       "admin\r", true, "Secret7"},
      {"user= with nothing after it", "user=\npassword=" + cipher + "\n", false,
       "", true, "Secret7"},
      {"user= further on in the line", "# user=admin\npassword=" + cipher + "x",
       true, "admin", true, "Secret7"},
      {"no user= in the first line", "name=admin\npassword=" + cipher + "x",
       false, "", true, "Secret7"},
      {"no line feed", "user=admin", true, "admin", false, ""},
      {"no password=", "user=admin\npasswd=" + cipher + "x", true, "admin",
       false, ""},
      {"password= with nothing after it", "user=admin\npassword=", true,
       "admin", false, ""},
      {"password= and the final byte only", "user=admin\npassword=x", true,
       "admin", false, ""},
      // Plain text is not a stored password: it decrypts to other bytes.
      {"plain-text password", "user=admin\npassword=Secret7x\n", true, "admin",
       true, nullptr},
      // An extra line before the password: its ciphertext would run past
      // the end of the file.
      {"password on the third line",
       "user=admin\n# note\npassword=" + cipher + "x", true, "admin", false,
       ""},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_file(home.path(), c.file));
    ReadBack r = read_back();
    EXPECT_EQ(r.has_user, c.has_user);
    EXPECT_EQ(r.user, c.user);
    EXPECT_EQ(r.has_password, c.has_password);
    if (c.password) {
      EXPECT_EQ(r.password, c.password);
    } else {
      EXPECT_NE(r.password, "Secret7x\n");
      EXPECT_NE(r.password, "Secret7x");
    }
    // The one read gives both as the getters do, or neither.
    ReadBack both = read_both();
    EXPECT_EQ(both.has_user, r.has_user && r.has_password);
    EXPECT_EQ(both.user, both.has_user ? r.user : "");
    EXPECT_EQ(both.password, both.has_user ? r.password : "");
  }
}

TEST(StoredCredentials, WhatDoesNotFitTheBuffersIsNotRead) {
  OPEN_HOME(home);
  struct Case {
    const char* what;
    std::string file;
    bool has_user;
    size_t user_len;
    int cipher_len;  // what readPassword gives with a 500-byte buffer
  } CASES[] = {
      {"user name of 499 bytes", "user=" + std::string(499, 'u') + "\n", true,
       499, 0},
      {"user name of 500 bytes", "user=" + std::string(500, 'u') + "\n", false,
       0, 0},
      {"first line far too long", "user=bob" + std::string(5000, ' ') + "\n",
       false, 0, 0},
      {"ciphertext of 500 bytes, not whole blocks",
       "user=bob\npassword=" + std::string(500, '\x5A') + "x", true, 3, 500},
      {"ciphertext of 501 bytes",
       "user=bob\npassword=" + std::string(501, '\x5A') + "x", true, 3, 0},
      // One byte more than the largest store: no store of this client's.
      {"file of 1012 bytes",
       "user=bob\npassword=" + std::string(1012 - 18, '\x5A'), false, 0, 0},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_file(home.path(), c.file));
    // Guard bytes behind the buffers must stay as they are.
    std::string user(CREDENTIAL_BYTES + 1, 'Z');
    char* got = getuserfrompropfile(&user[0], CREDENTIAL_BYTES);
    EXPECT_EQ(got != nullptr, c.has_user);
    EXPECT_EQ(strlen(user.c_str()), c.user_len);
    EXPECT_EQ(user.back(), 'Z');
    std::string cipher(CREDENTIAL_BYTES + 1, 'Z');
    EXPECT_EQ(readPassword(home.path().c_str(), (unsigned char*)&cipher[0],
                           CREDENTIAL_BYTES),
              c.cipher_len);
    EXPECT_EQ(cipher.back(), 'Z');
    std::string password(CREDENTIAL_BYTES + 1, 'Z');
    char* pw = getpasswordfrompropfile(&password[0], CREDENTIAL_BYTES);
    EXPECT_EQ(pw != nullptr, c.cipher_len > 0);
    EXPECT_LE(strlen(password.c_str()), (size_t)CREDENTIAL_BYTES - 1);
    EXPECT_EQ(password.back(), 'Z');
  }
}

TEST(StoredCredentials, Removal) {
  OPEN_HOME(home);
  createPropFile("bob", "pw");
  ASSERT_TRUE(std::filesystem::exists(home.path()));
  captured_debug_log log;
  ASSERT_TRUE(log.ok());
  removeCredentialsFile();
  EXPECT_FALSE(std::filesystem::exists(home.path()));
  // Again, with no file: nothing happens, nothing is logged but the path.
  removeCredentialsFile();
  const std::vector<std::string> entries = log_entries(log.text());
  ASSERT_EQ(entries.size(), 2u) << log.text();
  EXPECT_EQ(read_back().has_user, false);
}

}  // namespace
