// The leading words and the identity decision as tables: every combination
// of options, CLIPROMPT and stored file, against sources that only answer
// what each row gives them and record what was asked of them.
#include "cli/com/identity.h"

#include <stdlib.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/platform/platform.h"
#include "testing/words.h"

namespace {

// Copies the words from the cursor to the end, the ones read_leading_words or decide_identity left
// unconsumed, for comparison with a row's expected rest.
std::vector<std::string> remaining(const word_cursor& words) {
  return std::vector<std::string>(words.at, words.at + words.count);
}

TEST(LeadingWords, NameHelpPromptStoreAndRemove) {
  // The platform's path separator, so "dir" + s + "tarvo" is a path whose base_name is "tarvo" on
  // every platform the test runs on.
  const std::string s(1, plat_path_separator);
  struct {
    std::vector<std::string> argv;
    leading_words_action action;
    bool prompt_mode, store_request;
    std::vector<std::string> rest;  // on LEADING_WORDS_RUN
    // clang-format off
  } const cases[] = {
      {{"tarvo"}, LEADING_WORDS_USAGE, false, false, {}},
      {{"tarvo", "-h"}, LEADING_WORDS_HELP, false, false, {}},
      {{"pindel.exe", "-?"}, LEADING_WORDS_HELP, false, false, {}},
      {{"dir" + s + "tarvo", "--help"}, LEADING_WORDS_HELP, false, false, {}},
      {{"tarvo", "cmd", "-h"}, LEADING_WORDS_RUN, false, false, {"cmd", "-h"}},
      // Another name, also the own one in capitals, is the command.
      {{"TARVO", "-h"}, LEADING_WORDS_RUN, false, false, {"TARVO", "-h"}},
      {{"dir" + s + "other", "x"}, LEADING_WORDS_RUN, false, false,
       {"other", "x"}},
      {{"tarvo", "-prompt", "cmd"}, LEADING_WORDS_RUN, true, false, {"cmd"}},
      {{"tarvo", "-prompt"}, LEADING_WORDS_RUN, true, false, {}},
      {{"tarvo", "-c", "-user", "u"}, LEADING_WORDS_RUN, true, true,
       {"-user", "u"}},
      {{"tarvo", "-prompt", "-c", "cmd"}, LEADING_WORDS_RUN, true, true,
       {"cmd"}},
      // "-prompt" only before "-c": left for the option check to refuse.
      {{"tarvo", "-c", "-prompt", "cmd"}, LEADING_WORDS_RUN, true, true,
       {"-prompt", "cmd"}},
      {{"tarvo", "-d"}, LEADING_WORDS_REMOVE_STORED, false, false, {}},
      {{"tarvo", "-prompt", "-d"}, LEADING_WORDS_REMOVE_STORED, true, false,
       {}},
      {{"tarvo", "-d", "x"}, LEADING_WORDS_USAGE, false, false, {}},
      {{"tarvo", "-c", "-d"}, LEADING_WORDS_RUN, true, true, {"-d"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // a.data() gives the writable word array that read_leading_words cuts in place to its
    // base_name.
    test_words a(c.argv);
    word_cursor words = {a.data(), a.count()};
    leading_words mode;
    const leading_words_action action = read_leading_words(&words, &mode);
    const std::string row = testing::PrintToString(c.argv);
    ASSERT_EQ(action, c.action) << row;
    // For usage and help only the action is compared.
    if (action == LEADING_WORDS_USAGE || action == LEADING_WORDS_HELP) continue;
    EXPECT_EQ(mode.prompt_mode, c.prompt_mode) << row;
    EXPECT_EQ(mode.store_request, c.store_request) << row;
    // The rest is compared only on LEADING_WORDS_RUN. On REMOVE_STORED, "-d" is returned on
    // without being consumed, so the cursor still stands at it.
    if (action == LEADING_WORDS_RUN) {
      EXPECT_EQ(remaining(words), c.rest) << row;
    }
  }
}

// Size of each user and password buffer. A value of SIZE - 1 bytes fits with its terminator; one
// of SIZE bytes fails take_option's strlen(value) >= size and is refused.
constexpr size_t SIZE = 500;

// What a row's stored file and console hold.
struct World {
  // A null stored_user makes read_stored report no file, and stored_password is then not read.
  const char* stored_user = nullptr;  // null: no stored file
  const char* stored_password = nullptr;
  // A null account makes account() return null as an out-of-memory lookup would, and
  // decide_identity then writes an empty user name.
  const char* account = "DOM\\ann";  // null: the lookup ran out of memory
  const char* typed_user = "typed-user";
  const char* typed_password = "typed-pw";
};

// Answers from a World and writes each call into `asked`.
class FakeSources : public identity_sources {
 public:
  explicit FakeSources(const World& world) : world_(world) {}
  // Each call in order, each ending in ';'. For example, "stored;account;" when no file is found
  // and the account is used.
  std::string asked;

  bool read_stored(char* user, char* password, int size) override {
    asked += "stored;";
    // Both buffers are zeroed before the check, as identity_sources asks when false is returned.
    memset(user, 0, (size_t)size);
    memset(password, 0, (size_t)size);
    if (!world_.stored_user) return false;
    strcpy(user, world_.stored_user);
    strcpy(password, world_.stored_password);
    return true;
  }
  char* account(void) override {
    asked += "account;";
    if (!world_.account) return nullptr;
    // malloc'd like the real lookup, because decide_identity frees whatever account() returns.
    char* copy = (char*)malloc(strlen(world_.account) + 1);
    if (copy) strcpy(copy, world_.account);
    return copy;
  }
  char* prompt_user(char* buf, int size, int word_count) override {
    return prompt("user", world_.typed_user, buf, size, word_count);
  }
  char* prompt_password(char* buf, int size, int word_count) override {
    return prompt("password", world_.typed_password, buf, size, word_count);
  }
  void store(const char* user, const char* password) override {
    asked += std::string("store ") + user + ":" + password + ";";
  }

 private:
  char* prompt(const char* what, const char* typed, char* buf, int size,
               int word_count) {
    asked += std::string("prompt ") + what + ";";
    // The call is recorded even when word_count is 0, so rows without a command word still show
    // both prompts while the buffers stay empty.
    if (word_count <= 0) return nullptr;
    memset(buf, 0, (size_t)size);
    strcpy(buf, typed);
    return buf;
  }
  // A copy, so a row may pass a World that does not outlive the FakeSources.
  World world_;
};

// What decide_identity gave, and what the sources were asked, in order.
struct Decided {
  bool accepted = false;
  std::string user, password;
  credential_source user_from = CREDENTIAL_NONE;
  credential_source password_from = CREDENTIAL_NONE;
  bool prompt_mode = false, stored_used = false;
  std::string asked;
  std::vector<std::string> rest;  // the words left

  // Lets EXPECT_EQ compare the whole outcome of a row in one check, including the order of the
  // calls.
  bool operator==(const Decided& o) const {
    return accepted == o.accepted && user == o.user && password == o.password &&
           user_from == o.user_from && password_from == o.password_from &&
           prompt_mode == o.prompt_mode && stored_used == o.stored_used &&
           asked == o.asked && rest == o.rest;
  }
};

// Google Test calls this to print both sides of a failed comparison. The credential sources print
// as their enum numbers.
void PrintTo(const Decided& d, std::ostream* os) {
  *os << (d.accepted ? "accepted" : "refused")
      << " user=" << testing::PrintToString(d.user) << " (" << d.user_from
      << ") password=" << testing::PrintToString(d.password) << " ("
      << d.password_from << ") prompt_mode=" << d.prompt_mode
      << " stored_used=" << d.stored_used << " asked=" << d.asked
      << " rest=" << testing::PrintToString(d.rest);
}

// Runs decide_identity once on fresh buffers, zero-filled by std::vector<char>(SIZE) as identity
// requires on entry, and gathers the results together with what the sources were asked.
Decided decide(const std::vector<std::string>& words_given,
               const leading_words& mode, const char* cliprompt,
               const World& world) {
  test_words a(words_given);
  word_cursor words = {a.data(), a.count()};
  std::vector<char> user(SIZE), password(SIZE);
  // The sources and flags start as NONE and false, but decide_identity sets them itself before
  // anything else.
  identity id = {user.data(),     password.data(), SIZE, CREDENTIAL_NONE,
                 CREDENTIAL_NONE, false,           false};
  FakeSources sources(world);
  Decided d;
  d.accepted = decide_identity(mode, cliprompt, &words, &sources, &id);
  // Read as C strings. Every copy into the buffers is shorter than SIZE, so the terminator from
  // the zero-fill stays.
  d.user = id.user;
  d.password = id.password;
  d.user_from = id.user_from;
  d.password_from = id.password_from;
  d.prompt_mode = id.prompt_mode;
  d.stored_used = id.stored_credentials_used;
  d.asked = sources.asked;
  d.rest = remaining(words);
  return d;
}

// Short names keep each table row to a few lines. FILE_ has a trailing underscore because FILE
// already names the C stream type.
constexpr credential_source NONE = CREDENTIAL_NONE;
constexpr credential_source OPTION = CREDENTIAL_OPTION;
constexpr credential_source PROMPT = CREDENTIAL_PROMPT;
constexpr credential_source FILE_ = CREDENTIAL_STORED_FILE;
constexpr credential_source ACCOUNT = CREDENTIAL_ACCOUNT;

TEST(DecideIdentity, EveryCombinationOfOptionsCliPromptAndStoredFile) {
  // No option among these words, so none is consumed and all of them remain.
  const std::vector<std::string> NO_OPTIONS = {"cmd", "arg"};
  const std::vector<std::string> USER = {"-user", "bob", "cmd"};
  const std::vector<std::string> PW = {"-pw", "secret", "cmd"};
  const std::vector<std::string> BOTH = {"-user", "bob", "-pw", "secret",
                                         "cmd"};
  // A default World: no stored file, the account "DOM\\ann", and the typed values.
  World no_file;
  World file;
  file.stored_user = "carol";
  file.stored_password = "stored-pw";
  struct {
    const std::vector<std::string>* words;
    const char* cliprompt;
    const World* world;
    const char *user, *password;
    credential_source user_from, password_from;
    bool prompt_mode, stored_used;
    const char* asked;
    // clang-format off
  } const cases[] = {
      // No options, no CLIPROMPT: the stored file, else the account.
      {&NO_OPTIONS, nullptr, &no_file, "DOM\\ann", "", ACCOUNT, NONE, false,
       false, "stored;account;"},
      {&NO_OPTIONS, nullptr, &file, "carol", "stored-pw", FILE_, FILE_, true,
       true, "stored;"},
      // CLIPROMPT=TRUE: prompts, the stored file is not read.
      {&NO_OPTIONS, "TRUE", &no_file, "typed-user", "typed-pw", PROMPT,
       PROMPT, true, false, "prompt user;prompt password;"},
      {&NO_OPTIONS, "TRUE", &file, "typed-user", "typed-pw", PROMPT, PROMPT,
       true, false, "prompt user;prompt password;"},
      // "-user": the password is prompted for, with or without the others.
      {&USER, nullptr, &no_file, "bob", "typed-pw", OPTION, PROMPT, true,
       false, "prompt password;"},
      {&USER, nullptr, &file, "bob", "typed-pw", OPTION, PROMPT, true, false,
       "prompt password;"},
      {&USER, "TRUE", &no_file, "bob", "typed-pw", OPTION, PROMPT, true,
       false, "prompt password;"},
      {&USER, "TRUE", &file, "bob", "typed-pw", OPTION, PROMPT, true, false,
       "prompt password;"},
      // "-pw": the user name is prompted for.
      {&PW, nullptr, &no_file, "typed-user", "secret", PROMPT, OPTION, true,
       false, "prompt user;"},
      {&PW, nullptr, &file, "typed-user", "secret", PROMPT, OPTION, true,
       false, "prompt user;"},
      {&PW, "TRUE", &no_file, "typed-user", "secret", PROMPT, OPTION, true,
       false, "prompt user;"},
      {&PW, "TRUE", &file, "typed-user", "secret", PROMPT, OPTION, true,
       false, "prompt user;"},
      // Both options: nothing else is asked.
      {&BOTH, nullptr, &no_file, "bob", "secret", OPTION, OPTION, true, false,
       ""},
      {&BOTH, nullptr, &file, "bob", "secret", OPTION, OPTION, true, false,
       ""},
      {&BOTH, "TRUE", &no_file, "bob", "secret", OPTION, OPTION, true, false,
       ""},
      {&BOTH, "TRUE", &file, "bob", "secret", OPTION, OPTION, true, false,
       ""},
      // CLIPROMPT counts only as exactly "TRUE".
      {&NO_OPTIONS, "true", &file, "carol", "stored-pw", FILE_, FILE_, true,
       true, "stored;"},
      {&NO_OPTIONS, "", &no_file, "DOM\\ann", "", ACCOUNT, NONE, false, false,
       "stored;account;"},
  };
  // clang-format on
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    // Trace of the USER, null, file row: has_option("-user") turns prompt mode on, so read_stored
    // is never called. take_option copies "bob" and consumes the pair, and the empty password is
    // prompted for with one word left, giving "typed-pw".
    const auto& c = cases[i];
    // Option pairs are consumed from the front; the command stays.
    const std::vector<std::string> rest =
        c.words == &NO_OPTIONS ? NO_OPTIONS : std::vector<std::string>{"cmd"};
    // Every row here is accepted; the refusals are in the next test.
    const Decided want = {true,          c.user,          c.password,
                          c.user_from,   c.password_from, c.prompt_mode,
                          c.stored_used, c.asked,         rest};
    // The leading words set nothing here, so prompt mode comes only from the options or CLIPROMPT.
    EXPECT_EQ(decide(*c.words, {false, false}, c.cliprompt, *c.world), want)
        << "row " << i;
  }
}

TEST(DecideIdentity, LeadingWordsEmptyValuesAndRefusals) {
  World file;
  file.stored_user = "carol";
  file.stored_password = "stored-pw";
  // read_stored reports both found but one is empty. decide_identity returns false before setting
  // the sources or prompt mode, so the buffers keep what was read while both sources stay NONE.
  World empty_user = file;
  empty_user.stored_user = "";
  World empty_password = file;
  empty_password.stored_password = "";
  World no_account;
  no_account.account = nullptr;
  // longest just fits a SIZE buffer; too_long is one byte more and is refused.
  const std::string longest(SIZE - 1, 'v');
  const std::string too_long(SIZE, 'v');
  // Leading-word modes: none, "-prompt", and "-c", which sets both flags.
  const leading_words plain = {false, false};
  const leading_words prompt = {true, false};
  const leading_words store = {true, true};
  struct {
    std::vector<std::string> words;
    leading_words mode;
    World world;
    bool accepted;
    std::string user, password;
    credential_source user_from, password_from;
    bool prompt_mode, stored_used;
    const char* asked;
    std::vector<std::string> rest;
    // clang-format off
  } const cases[] = {
      // "-prompt" prompts even with a stored file.
      {{"cmd"}, prompt, file, true, "typed-user", "typed-pw", PROMPT, PROMPT,
       true, false, "prompt user;prompt password;", {"cmd"}},
      // No command word: nothing is typed.
      {{}, prompt, file, true, "", "", NONE, NONE, true, false,
       "prompt user;prompt password;", {}},
      // "-c" stores what the options and prompts gave, and goes on.
      {{"-user", "bob", "-pw", "secret", "cmd"}, store, World(), true, "bob",
       "secret", OPTION, OPTION, true, false, "store bob:secret;", {"cmd"}},
      {{"-user", "bob", "cmd"}, store, World(), true, "bob", "typed-pw",
       OPTION, PROMPT, true, false, "prompt password;store bob:typed-pw;",
       {"cmd"}},
      {{}, store, World(), true, "", "", NONE, NONE, true, false,
       "prompt user;prompt password;store :;", {}},
      // An empty value is not taken: its pair stays among the words.
      {{"-user", "", "cmd"}, plain, World(), true, "typed-user", "typed-pw",
       PROMPT, PROMPT, true, false, "prompt user;prompt password;",
       {"-user", "", "cmd"}},
      // A stored file with one part empty ends the run.
      {{"cmd"}, plain, empty_user, false, "", "stored-pw", NONE, NONE, false, false,
       "stored;", {"cmd"}},
      {{"cmd"}, plain, empty_password, false, "carol", "", NONE, NONE, false,
       false, "stored;", {"cmd"}},
      // An account lookup without memory gives an empty user name.
      {{"cmd"}, plain, no_account, true, "", "", ACCOUNT, NONE, false, false,
       "stored;account;", {"cmd"}},
      // A value fills the buffer but for its terminator, or is refused.
      {{"-user", longest, "cmd"}, plain, World(), true, longest, "typed-pw",
       OPTION, PROMPT, true, false, "prompt password;", {"cmd"}},
      {{"-user", too_long, "cmd"}, plain, World(), false, "", "", NONE, NONE,
       true, false, "", {"-user", too_long, "cmd"}},
      {{"-user", "bob", "-pw", too_long, "cmd"}, plain, World(), false, "bob",
       "", OPTION, NONE, true, false, "", {"-pw", too_long, "cmd"}},
  };
  // clang-format on
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    // In the "-user" "" row, has_option alone turns prompt mode on even though take_option refuses
    // the empty value. Its pair therefore stays among the words, and both credentials are prompted
    // for.
    const auto& c = cases[i];
    // In the too-long rows, take_option returns false before consuming, so the refused pair heads
    // the rest. In the second of them, "-user bob" was already taken, so user_from is OPTION and
    // nothing was asked of the sources.
    const Decided want = {c.accepted,    c.user,          c.password,
                          c.user_from,   c.password_from, c.prompt_mode,
                          c.stored_used, c.asked,         c.rest};
    // CLIPROMPT is null in every row, so prompt mode comes only from the row's mode or its
    // options.
    EXPECT_EQ(decide(c.words, c.mode, nullptr, c.world), want) << "row " << i;
  }
}

}  // namespace
