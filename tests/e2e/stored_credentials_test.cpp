// Stored credentials end to end: "tarvo -c" writes CLICredentials.prop in
// the documents folder and runs the command, later runs without credentials
// send what it holds, "tarvo -d" removes it. The file's password is checked
// with OpenSSL's DES under DES_string_to_key("PLUMBOAT") and the shared IV,
// not with the project's cipher.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/des.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace {

typedef std::vector<std::string> words;

const char PROMPTED[] = "PROMPT,NOTSENSITIVE";
const char PLAIN[] = "NOTSENSITIVE";
const char USAGE[] = "QAFNLS117\n";

// DES-CBC under the pass phrase's key; the length is a multiple of 8.
std::string passphrase_cbc(const std::string& bytes, int direction) {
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

// The file as another copy of the client writes it, with any final byte.
std::string credentials_file_for(const std::string& user,
                                 const std::string& password) {
  std::string plain = password;
  plain.resize(password.size() / 8 * 8 + 16, '\0');
  return "user=" + user + "\npassword=" + passphrase_cbc(plain, DES_ENCRYPT) +
         "\x7F";
}

class StoredCredentials : public E2eTest {
 protected:
  std::string stored() {
    std::string bytes;
    if (!read_file(env.credentials_file(), &bytes)) return "(no file)";
    return bytes;
  }
};

TEST_F(StoredCredentials, StoreThenUse) {
  client_run store;
  store.args = {"-c", "-user", "u", "-pw", "p", "cmd"};
  session_result s = run_session(store, finish_with(0));
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
  EXPECT_EQ(s.request.user, "u");
  EXPECT_EQ(s.request.password, "p");
  EXPECT_EQ(s.request.mode_flags, PROMPTED);
  EXPECT_EQ(s.request.words, words({"cmd"}));

  // "user=u", LF, "password=", 16 cipher bytes, the final byte.
  const std::string file = stored();
  ASSERT_EQ(file.size(), 33u) << printable(file);
  EXPECT_EQ(file.substr(0, 16), "user=u\npassword=");
  EXPECT_EQ(printable(passphrase_cbc(file.substr(16, 16), DES_DECRYPT)),
            printable(std::string("p") + std::string(15, '\0')));
  if (!env.under_wine()) {
    struct stat st;
    ASSERT_EQ(stat(env.credentials_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  // Later runs: the stored user and password, as if typed; an account-state
  // word with stored credentials drops "PROMPT".
  struct later_case {
    words args;
    const char* mode_flags;
  };
  const later_case LATER[] = {
      {{"cmd", "arg"}, PROMPTED},
      {{"userlocked"}, PLAIN},
      {{"run", "pwdexpired"}, PLAIN},
  };
  for (const later_case& c : LATER) {
    SCOPED_TRACE(c.args[0] + " ...");
    client_run later;
    later.args = c.args;
    session_result r = run_session(later, finish_with(0));
    ASSERT_TRUE(r.opened) << r.error << "\n" << r.client.describe();
    EXPECT_EQ(r.client.exit_status, 0) << r.client.describe();
    EXPECT_EQ(r.request.user, "u");
    EXPECT_EQ(r.request.password, "p");
    EXPECT_EQ(r.request.mode_flags, c.mode_flags);
    EXPECT_EQ(r.request.words, c.args);
  }
}

TEST_F(StoredCredentials, FileOfAnotherCopyIsUsed) {
  ASSERT_TRUE(write_file(env.credentials_file(),
                         credentials_file_for("DOM\\ann", "a longer secret")));
  session_result s = run_session(client_run(), finish_with(0));
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(s.request.user, "DOM\\ann");
  EXPECT_EQ(s.request.password, "a longer secret");
  EXPECT_EQ(s.request.mode_flags, PROMPTED);
}

TEST_F(StoredCredentials, CredentialsGivenOverrideTheStoredOnes) {
  ASSERT_TRUE(
      write_file(env.credentials_file(), credentials_file_for("u", "p")));
  client_run run;
  run.args = {"-user", "other", "-pw", "pw2", "cmd"};
  session_result s = run_session(run, finish_with(0));
  ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
  EXPECT_EQ(s.request.user, "other");
  EXPECT_EQ(s.request.password, "pw2");
}

// Stores that must leave the file as it was; the command still runs.
TEST_F(StoredCredentials, StoreWithAnEmptyNameOrPasswordKeepsTheFile) {
  const std::string before = credentials_file_for("u", "p");
  struct refused_case {
    const char* what;
    words args;
    const char* stdin_bytes;
    const char* user;
  };
  // Without a console the password read ends at once with nothing.
  const refused_case CASES[] = {
      {"password prompted, none typed", {"-c", "-user", "n", "cmd"}, "", "n"},
      {"empty line at the user prompt", {"-c", "-pw", "pw", "cmd"}, "\n", ""},
  };
  for (const refused_case& c : CASES) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_file(env.credentials_file(), before));
    client_run run;
    run.args = c.args;
    run.stdin_bytes = c.stdin_bytes;
    session_result s = run_session(run, finish_with(0));
    ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
    EXPECT_EQ(s.request.user, c.user);
    EXPECT_EQ(printable(stored()), printable(before));
  }
}

TEST_F(StoredCredentials, RemoveWithAndWithoutAFile) {
  ASSERT_TRUE(
      write_file(env.credentials_file(), credentials_file_for("u", "p")));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "file present" : "no file");
    client_run run;
    run.args = {"-d"};
    process_result r = run_offline(run);
    EXPECT_EQ(r.exit_status, 0) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(path_exists(env.credentials_file()));
  }
}

TEST_F(StoredCredentials, StoreAloneIsAUsageError) {
  client_run run;
  run.args = {"-c"};
  process_result r = run_offline(run);
  EXPECT_EQ(r.exit_status, 1) << r.describe();
  EXPECT_EQ(r.err, shown(USAGE));
  EXPECT_FALSE(path_exists(env.credentials_file()));
}

TEST_F(StoredCredentials, IncompleteFileFallsBackToTheAccount) {
  const std::string with_password = credentials_file_for("u", "p");
  const std::string FILES[] = {
      "user=u\n",                           // no password
      "user=u\npassword=",                  // nothing after it
      "user=\n" + with_password.substr(7),  // no user name
  };
  for (const std::string& file : FILES) {
    SCOPED_TRACE(printable(file));
    ASSERT_TRUE(write_file(env.credentials_file(), file));
    session_result s = run_session(client_run(), finish_with(0));
    ASSERT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
    EXPECT_EQ(s.request.user, os_account());
    EXPECT_EQ(s.request.password, "");
    EXPECT_EQ(s.request.mode_flags, PLAIN);
  }
}

TEST_F(StoredCredentials, StoredEmptyPasswordIsAUsageError) {
  // A ciphertext that decrypts to a zero byte first: found, but empty.
  ASSERT_TRUE(
      write_file(env.credentials_file(), credentials_file_for("u", "")));
  process_result r = run_offline(client_run());
  EXPECT_EQ(r.exit_status, 1) << r.describe();
  EXPECT_EQ(r.err, shown(USAGE));
}

}  // namespace
