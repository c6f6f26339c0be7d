// Who a run speaks for, decided without a socket: the words that open the
// command line (the program's own name, help, "-prompt", "-c", "-d") and the
// user name and password, taken from the options, the prompts, the stored
// credentials file or the operating-system account. The prompts, the file
// and the account are reached through identity_sources, so that main passes
// the real ones and a test passes its own.
#ifndef CLI_COM_IDENTITY_H_
#define CLI_COM_IDENTITY_H_

#include <stddef.h>

// The words of the command line not yet consumed: the cursor and the count
// from it to the end.
struct word_cursor {
  char** at;
  int count;

  // True when a word is left and the first one is exactly `word`.
  bool first_is(const char* word) const;
  // Moves the cursor n words on.
  void consume(int n);
};

// What the words in front of the options ask for.
enum leading_words_action {
  LEADING_WORDS_RUN,            // go on with the options and the command
  LEADING_WORDS_HELP,           // print the help text, status 0
  LEADING_WORDS_REMOVE_STORED,  // "-d": remove the stored file, status 0
  LEADING_WORDS_USAGE,          // the usage message, status 1
};

// The mode the leading words set.
struct leading_words {
  bool prompt_mode;    // "-prompt" or "-c"
  bool store_request;  // "-c"
};

// Reads the leading words of a command line of at least one word (the
// program name first, words->count >= 1). The first word is cut to its
// base_name in place. Under one of the program's own names that name is
// consumed and the help forms are known; under any other name it is the
// command. Then "-prompt", then "-c" or "-d", each consumed. On
// LEADING_WORDS_RUN, words is left at the first option or command word.
// Writes nothing and ends nothing: the caller acts on the result.
leading_words_action read_leading_words(word_cursor* words,
                                        leading_words* mode);

// Where one credential came from.
enum credential_source {
  CREDENTIAL_NONE,         // left empty (no prompt without a command word)
  CREDENTIAL_OPTION,       // "-user" / "-pw" value
  CREDENTIAL_PROMPT,       // typed at the "User: " / "Password:" prompt
  CREDENTIAL_STORED_FILE,  // the stored credentials file
  CREDENTIAL_ACCOUNT,      // the operating-system account (user name only)
};

// The sources of user name and password other than the options. main passes
// the real prompts, file and account lookup.
class identity_sources {
 public:
  virtual ~identity_sources() {}
  // Fills user and password (size bytes each) from one read of the stored
  // file; true when both were found, else both zero-filled.
  virtual bool read_stored(char* user, char* password, int size) = 0;
  // "domain\name" of the running account, malloc'd (the caller frees it);
  // null when memory runs out.
  virtual char* account(void) = 0;
  // Prompts into buf (size bytes) when word_count > 0 and returns buf; else
  // returns null and touches nothing.
  virtual char* prompt_user(char* buf, int size, int word_count) = 0;
  virtual char* prompt_password(char* buf, int size, int word_count) = 0;
  // Stores user name and password for later runs ("-c"). Whether it
  // succeeded does not change the run.
  virtual void store(const char* user, const char* password) = 0;
};

// The identity decided for a run. user and password are the caller's
// buffers of `size` bytes each, zero-filled on entry.
struct identity {
  char* user;
  char* password;
  size_t size;
  credential_source user_from;
  credential_source password_from;
  bool prompt_mode;              // credentials given by the user
  bool stored_credentials_used;  // they came from the stored file
};

// Decides user name and password for the words that validateoptions has
// accepted, in this order of precedence: prompt mode (from `mode`, a
// "-user" or "-pw" option, or `cliprompt` exactly "TRUE") takes the option
// values, consuming each pair from the front of words, and prompts for what
// is still empty; with store_request it then stores the pair. Without prompt
// mode the stored file wins when it holds both, else the account with an
// empty password. Returns false where the run must end with the usage
// message: an option value of `size` bytes or more, or a stored user name or
// password that is empty. Writes the debug lines of the account lookup under
// "main"; every other effect goes through `sources`.
bool decide_identity(const leading_words& mode, const char* cliprompt,
                     word_cursor* words, identity_sources* sources,
                     identity* out);

#endif  // CLI_COM_IDENTITY_H_
