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
#include "cli/com/identity.h"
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

void print_help(void) {
  print_message("QAFNLS117", 0);
  fputs("\n", stdout);
  print_message("QAFNLS126", 0);
}

// The program name, help, "-prompt", "-c" and "-d". Returns the mode they
// set, with words left at the options; help and "-d" end the run here.
leading_words read_command_line_start(int argc, char** argv,
                                      word_cursor* words) {
  // Without even a program name there is nothing to run.
  if (argc < 1 || !argv[0]) usage();
  *words = {argv, argc};
  leading_words mode;
  switch (read_leading_words(words, &mode)) {
    case LEADING_WORDS_RUN:
      break;
    case LEADING_WORDS_HELP:
      print_help();
      exit(TARVO_EXIT_OK);
    case LEADING_WORDS_REMOVE_STORED:
      // An absent file or a failed removal is not the user's concern.
      removeCredentialsFile();
      exit(TARVO_EXIT_OK);
    case LEADING_WORDS_USAGE:
      usage();
  }
  return mode;
}

void check_options(const word_cursor& words) {
  if (!validateoptions(words.at, words.count)) {
    debug_trace("main",
                "validateoptions() returned false - displaying Usage()");
    usage();
  }
}

// The identity sources of a real run: the stored file, the account and the
// console prompts.
class run_identity_sources : public identity_sources {
 public:
  bool read_stored(char* user, char* password, int size) override {
    return readStoredCredentials(user, password, size) != 0;
  }
  char* account(void) override { return getuser_legacy(); }
  char* prompt_user(char* buf, int size, int word_count) override {
    return promptUser(buf, size, word_count);
  }
  char* prompt_password(char* buf, int size, int word_count) override {
    return promptPassword(buf, size, word_count);
  }
  void store(const char* user, const char* password) override {
    createPropFile(user, password);
  }
};

// User name and password into the caller's buffers (CREDENTIAL_BYTES each),
// from the options, the prompts, the stored file or the account.
identity decide_run_identity(const leading_words& mode, word_cursor* words,
                             char* user, char* password) {
  run_identity_sources sources;
  identity id = {
      user,  password, CREDENTIAL_BYTES, CREDENTIAL_NONE, CREDENTIAL_NONE,
      false, false};
  if (!decide_identity(mode, getenv("CLIPROMPT"), words, &sources, &id))
    usage();
  return id;
}

void check_command_word(const word_cursor& words) {
  if (words.count == 0 || words.at[0][0] == '-') usage();
}

int server_port(void) {
  int port = getPort();
  if (port == -1) port = DEFAULT_PORT;
  debug_tracef("main", "Port is: %d", port);
  return port;
}

// A socket connected to the management server at 127.0.0.1:port. Every
// failure ends the run with status 125.
plat_socket connect_to_server(int port) {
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
  return server;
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

  word_cursor words;
  leading_words mode = read_command_line_start(argc, argv, &words);
  check_options(words);
  identity id = decide_run_identity(mode, &words, user, password);
  check_command_word(words);

  plat_socket server = connect_to_server(server_port());
  opening_request request = {
      id.user, id.password, id.prompt_mode, id.stored_credentials_used,
      locale,  charset,     words.at,       words.count};
  send_opening_request(server, &request);
  int status = chat_with_server(server);
  plat_close_socket(server);
  exit(status);
}
