// tarvo: runs one command on the management server of this machine. Works
// out who the user is, connects to 127.0.0.1, sends the opening request and
// serves the server's commands until the server sends the exit status, which
// becomes the program's own.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli/com/debug_log.h"
#include "cli/com/exit_status.h"
#include "cli/com/fatal.h"
#include "cli/com/options.h"
#include "cli/com/validate_options.h"
#include "cli/conversation/command_loop.h"
#include "cli/conversation/opening_request.h"
#include "cli/credentials/install_location.h"
#include "cli/credentials/stored_credentials.h"
#include "cli/credentials/user_identity.h"
#include "cli/nls/locale.h"
#include "cli/nls/message.h"
#include "common/platform/platform.h"
#include "common/props/out_of_memory.h"

namespace {

constexpr int DEFAULT_PORT = 2044;

[[noreturn]] void usage(void) { fatal_message(TARVO_EXIT_USAGE, "QAFNLS117"); }

// The words not yet consumed: the cursor and the count from it to the end.
struct Words {
  char** at;
  int count;

  bool first_is(const char* word) const {
    return count > 0 && strcmp(at[0], word) == 0;
  }
  void consume(int n) {
    at += n;
    count -= n;
  }
};

// Copies an option value into its buffer. A value that does not fit is
// refused with the usage message rather than cut: a cut name or password
// would only fail later at the server, and silently.
void take_option_value(char* buffer, const char* value) {
  if (strlen(value) >= CREDENTIAL_BYTES) usage();
  strcpy(buffer, value);
}

void print_help(void) {
  print_message("QAFNLS117", 0);
  fputs("\n", stdout);
  print_message("QAFNLS126", 0);
}

}  // namespace

int main(int argc, char** argv) {
  set_out_of_memory_exit(fatal_out_of_memory);
  const char* locale = getlocale();
  const char* charset = getcp();
  char* user = (char*)calloc(CREDENTIAL_BYTES, 1);
  char* password = (char*)calloc(CREDENTIAL_BYTES, 1);
  if (!user || !password) fatal_system_error(TARVO_EXIT_SYSTEM, "malloc");

  char* log_path = debug_log_wanted() ? log_file_path() : nullptr;
  debug_log_start(log_path);
  free(log_path);
  atexit(debug_log_close);

  // Without even a program name there is nothing to run.
  if (argc < 1 || !argv[0]) usage();
  Words words = {argv, argc};
  words.at[0] = base_name(words.at[0]);

  // Under one of its own names the program skips that name and knows its
  // help options; under any other name that name is the command.
  if (is_own_program_name(words.at[0])) {
    words.consume(1);
    if (words.count == 0) usage();
    if (words.first_is("-?") || words.first_is("-h") ||
        words.first_is("--help")) {
      print_help();
      exit(TARVO_EXIT_OK);
    }
  }

  bool prompt_mode = false;
  bool store_request = false;
  bool stored_credentials_used = false;

  if (words.first_is("-prompt")) {
    prompt_mode = true;
    words.consume(1);
  }
  if (words.first_is("-c")) {
    store_request = true;
    prompt_mode = true;
    words.consume(1);
  } else if (words.first_is("-d")) {
    if (words.count != 1) usage();
    // An absent file or a failed removal is not the user's concern.
    removeCredentialsFile();
    exit(TARVO_EXIT_OK);
  }

  if (!validateoptions(words.at, words.count)) {
    debug_trace("main", "validateoptions() returned false - displaying Usage()");
    usage();
  }
  if (has_option(words.count, words.at, "-user") ||
      has_option(words.count, words.at, "-pw"))
    prompt_mode = true;
  const char* cliprompt = getenv("CLIPROMPT");
  if (cliprompt && strcmp(cliprompt, "TRUE") == 0) prompt_mode = true;

  if (!prompt_mode) {
    // User name and password from one read of the file: a store running
    // meanwhile must not give a user of one store and a password of another.
    if (readStoredCredentials(user, password, (int)CREDENTIAL_BYTES)) {
      if (!*user || !*password) usage();
      prompt_mode = true;
      stored_credentials_used = true;
    } else {
      // Without both, the operating-system account with no password.
      memset(password, 0, CREDENTIAL_BYTES);
      debug_trace("main", "Trying to get username from the OS");
      char* account = getuser_legacy();
      snprintf(user, CREDENTIAL_BYTES, "%s", account ? account : "");
      free(account);
      debug_tracef("main", "Username found from the OS = %s", user);
    }
  } else {
    const char* value;
    if (has_option(words.count, words.at, "-user") &&
        (value = option_value(words.count, words.at, "-user")) && *value) {
      take_option_value(user, value);
      words.consume(2);
    }
    if (has_option(words.count, words.at, "-pw") &&
        (value = option_value(words.count, words.at, "-pw")) && *value) {
      take_option_value(password, value);
      words.consume(2);
    }
    if (!*user) promptUser(user, (int)CREDENTIAL_BYTES, words.count);
    if (!*password) promptPassword(password, (int)CREDENTIAL_BYTES, words.count);
    // The store does not end the run, whether or not it succeeded.
    if (store_request) createPropFile(user, password);
  }

  if (words.count == 0 || words.at[0][0] == '-') usage();

  int port = getPort();
  if (port == -1) port = DEFAULT_PORT;
  debug_tracef("main", "Port is: %d", port);

  if (!plat_socket_startup()) {
    debug_trace_last_error("main", PLAT_ERROR_SYSTEM);
    fputs("Error: could not create socket.", stderr);
    exit(TARVO_EXIT_SYSTEM);
  }
  plat_socket server = plat_tcp_socket();
  if (server == PLAT_NO_SOCKET) {
    debug_trace_last_error("main", PLAT_ERROR_SYSTEM);
    fatal_message(TARVO_EXIT_SYSTEM, "QAFNLS111");
  }
  if (!plat_connect_loopback(server, port)) {
    debug_trace_last_error("main", PLAT_ERROR_SYSTEM);
    fatal_message(TARVO_EXIT_SYSTEM, "QAFNLS112");
  }

  opening_request request = {user,
                             password,
                             prompt_mode,
                             stored_credentials_used,
                             locale,
                             charset,
                             words.at,
                             words.count};
  send_opening_request(server, &request);
  int status = chat_with_server(server);
  plat_close_socket(server);
  exit(status);
}
