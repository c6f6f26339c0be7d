// The opening request byte for byte: handshake, then after the nonce the
// record with locale, charset, mode flags, the credentials block and the
// words. The block is decrypted with OpenSSL, not with the project's DES.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/wire.h"

namespace {

typedef std::vector<std::string> words;

// One opening request to check: the client's arguments and extra environment, then what the record
// must carry: the account, the password, the mode flags and the words after the options.
struct request_case {
  const char* what;
  words args;
  std::vector<std::string> env;
  const char* user;  // null: the operating-system account
  const char* password;
  const char* mode_flags;
  words sent;
};

// Every case that names a user, on the command line or by prompts, expects PROMPTED; the two cases
// on the operating-system account expect PLAIN.
const char PROMPTED[] = "PROMPT,NOTSENSITIVE";
const char PLAIN[] = "NOTSENSITIVE";

// clang-format off
const request_case CASES[] = {
    {"5-byte user, 3-byte password: n = 11, L = 24",
     {"-user", "alice", "-pw", "pw3", "cmd"}, {}, "alice", "pw3", PROMPTED,
     {"cmd"}},
    {"n = 8: L = 24, eight zero bytes",
     {"-user", "abcd", "-pw", "x", "cmd"}, {}, "abcd", "x", PROMPTED,
     {"cmd"}},
    {"n = 7: L = 16, one zero byte",
     {"-user", "abc", "-pw", "x", "cmd"}, {}, "abc", "x", PROMPTED, {"cmd"}},
    {"empty user and password from the prompts: n = 3, L = 16",
     {"cmd"}, {"CLIPROMPT=TRUE"}, "", "", PROMPTED, {"cmd"}},
    {"operating-system account: no password, not prompted",
     {"cmd", "a1", "a2"}, {}, nullptr, "", PLAIN, {"cmd", "a1", "a2"}},
    {"several blocks, password with blanks and colons",
     {"-user", "u", "-pw", "a long pass: with ::: inside", "run"}, {}, "u",
     "a long pass: with ::: inside", PROMPTED, {"run"}},
    {"account-state word with credentials from the command line",
     {"-user", "alice", "-pw", "pw3", "userlocked"}, {}, "alice", "pw3",
     PROMPTED, {"userlocked"}},
    {"pwdexpired without credentials: not prompted",
     {"pwdexpired", "x"}, {}, nullptr, "", PLAIN, {"pwdexpired", "x"}},
    {"empty and blank words keep their lengths",
     {"-user", "u", "-pw", "p", "cmd", "", " ", "two words"}, {}, "u", "p",
     PROMPTED, {"cmd", "", " ", "two words"}},
};
// clang-format on

class OpeningRequest : public E2eTest {};

// Each case runs one session that ends with status 0, then splits the received bytes into the
// handshake and record head, the credentials block of r.block_length bytes, and the rest, which
// must equal r.after.
TEST_F(OpeningRequest, RecordByteForByte) {
  for (const request_case& c : CASES) {
    SCOPED_TRACE(c.what);
    client_run run;
    run.args = c.args;
    run.env = c.env;
    session_result s = run_session(run, finish_with(0));
    ASSERT_TRUE(s.connected) << s.error << "\n" << s.client.describe();
    EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();

    // The credentials text is user, ":::" and password, so "alice" and "pw3" give "alice:::pw3",
    // 11 bytes: the n of the case names; its length sets the block's size in record_for.
    std::string text =
        std::string(c.user ? c.user : os_account()) + ":::" + c.password;
    // The client's language and charset in the tests' environment.
    expected_record r =
        record_for("en", "Cp850", c.mode_flags, text.size(), c.sent);
    std::string head = std::string("\x01\x02", 2) + r.before;
    // Without this check the substr calls below could start past the end of what was received.
    ASSERT_GE(s.received.size(), head.size() + r.block_length)
        << printable(s.received);
    EXPECT_EQ(printable(s.received.substr(0, head.size())), printable(head));
    std::string block = s.received.substr(head.size(), r.block_length);
    EXPECT_EQ(printable(s.received.substr(head.size() + r.block_length)),
              printable(r.after))
        << "the record must end after the last word, and nothing follows";
    // The plaintext is built from the nonce this session's server sent, so the block is compared
    // only after the same nonce and key have gone through OpenSSL.
    EXPECT_EQ(printable(openssl_decrypt(env.key(), block)),
              printable(credentials_plaintext(s.nonce, text)));
  }
}

}  // namespace
