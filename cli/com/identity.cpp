#include "cli/com/identity.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli/com/debug_log.h"
#include "cli/com/options.h"

bool word_cursor::first_is(const char* word) const {
  return count > 0 && strcmp(at[0], word) == 0;
}

void word_cursor::consume(int n) {
  at += n;
  count -= n;
}

leading_words_action read_leading_words(word_cursor* words,
                                        leading_words* mode) {
  mode->prompt_mode = false;
  mode->store_request = false;
  words->at[0] = base_name(words->at[0]);

  // Under one of its own names the program skips that name and knows its
  // help options; under any other name that name is the command.
  if (is_own_program_name(words->at[0])) {
    words->consume(1);
    if (words->count == 0) return LEADING_WORDS_USAGE;
    if (words->first_is("-?") || words->first_is("-h") ||
        words->first_is("--help"))
      return LEADING_WORDS_HELP;
  }

  if (words->first_is("-prompt")) {
    mode->prompt_mode = true;
    words->consume(1);
  }
  if (words->first_is("-c")) {
    mode->store_request = true;
    mode->prompt_mode = true;
    words->consume(1);
  } else if (words->first_is("-d")) {
    return words->count == 1 ? LEADING_WORDS_REMOVE_STORED
                             : LEADING_WORDS_USAGE;
  }
  return LEADING_WORDS_RUN;
}

namespace {

// Takes the value of `option` when it stands first with a non-empty value:
// copies it into buf and consumes the pair. A value that does not fit is
// refused rather than cut (false): a cut name or password would only fail
// later at the server, and silently.
bool take_option(word_cursor* words, const char* option, char* buf, size_t size,
                 credential_source* from) {
  const char* value;
  if (!has_option(words->count, words->at, option) ||
      !(value = option_value(words->count, words->at, option)) || !*value)
    return true;
  if (strlen(value) >= size) return false;
  strcpy(buf, value);
  *from = CREDENTIAL_OPTION;
  words->consume(2);
  return true;
}

}  // namespace

bool decide_identity(const leading_words& mode, const char* cliprompt,
                     word_cursor* words, identity_sources* sources,
                     identity* out) {
  out->user_from = CREDENTIAL_NONE;
  out->password_from = CREDENTIAL_NONE;
  out->stored_credentials_used = false;
  out->prompt_mode = mode.prompt_mode ||
                     has_option(words->count, words->at, "-user") ||
                     has_option(words->count, words->at, "-pw") ||
                     (cliprompt && strcmp(cliprompt, "TRUE") == 0);

  if (!out->prompt_mode) {
    // User name and password from one read of the file: a store running
    // meanwhile must not give a user of one store and a password of another.
    if (sources->read_stored(out->user, out->password, (int)out->size)) {
      if (!*out->user || !*out->password) return false;
      out->prompt_mode = true;
      out->stored_credentials_used = true;
      out->user_from = CREDENTIAL_STORED_FILE;
      out->password_from = CREDENTIAL_STORED_FILE;
      return true;
    }
    // Without both, the operating-system account with no password.
    memset(out->password, 0, out->size);
    debug_trace("main", "Trying to get username from the OS");
    char* account = sources->account();
    snprintf(out->user, out->size, "%s", account ? account : "");
    free(account);
    debug_tracef("main", "Username found from the OS = %s", out->user);
    out->user_from = CREDENTIAL_ACCOUNT;
    return true;
  }

  if (!take_option(words, "-user", out->user, out->size, &out->user_from) ||
      !take_option(words, "-pw", out->password, out->size, &out->password_from))
    return false;
  if (!*out->user &&
      sources->prompt_user(out->user, (int)out->size, words->count))
    out->user_from = CREDENTIAL_PROMPT;
  if (!*out->password &&
      sources->prompt_password(out->password, (int)out->size, words->count))
    out->password_from = CREDENTIAL_PROMPT;
  // The store does not end the run, whether or not it succeeded.
  if (mode.store_request) sources->store(out->user, out->password);
  return true;
}
