/*
 * Runs one client session. serve_session opens it with the shared key, logs the opening request,
 * checks the user against the configuration and looks up the first word in COMMANDS. It then runs
 * that word's handler and ends the session with the status byte. Every handler talks to the client
 * only through the server_connection. A handler returns 0 only when the connection fails. A usage
 * error sets the status to DEVSERVER_STATUS_FAILED but still returns whether its message went out,
 * so the session finishes normally.
 */
#include "devtools/devserver/devserver_session.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

namespace {

typedef std::vector<std::string> word_list;

// The words after the command joined by blanks, as the user typed them.
std::string joined(const word_list& words) {
  std::string text;
  for (size_t i = 1; i < words.size(); ++i) {
    if (i > 1) text += ' ';
    text += words[i];
  }
  return text;
}

// Any trailing run of CR and LF is removed, so "yes\r\n" becomes "yes".
std::string without_line_end(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.pop_back();
  }
  return line;
}

// Each handler sends its commands and returns the status for command 20;
// a connection failure leaves the error in the connection.
typedef int (*handler)(server_connection* c, const word_list& words,
                       unsigned char* status);

int do_echo(server_connection* c, const word_list& w, unsigned char*) {
  return c->send_text(CMD_PRINT_STDOUT, joined(w) + "\n");
}

int do_warn(server_connection* c, const word_list& w, unsigned char*) {
  return c->send_text(CMD_PRINT_STDERR, joined(w) + "\n");
}

int do_ask(server_connection* c, const word_list& w, unsigned char*) {
  std::string line;
  // The && chain stops at the first step that fails and returns 0, with the error left in the
  // connection.
  return c->send_text(CMD_PRINT_STDOUT, joined(w) + " ") &&
         c->ask_line(CMD_READ_LINE, &line) &&
         c->send_text(CMD_PRINT_STDOUT,
                      "answer: " + without_line_end(line) + "\n");
}

int do_secret(server_connection* c, const word_list& w, unsigned char*) {
  std::string line;
  // Only the byte count of the answer is sent back, never the answer itself.
  std::string prompt = w.size() > 1 ? joined(w) : "Secret:";
  return c->send_text(CMD_PRINT_STDOUT, prompt + " ") &&
         c->ask_line(CMD_READ_SECRET, &line) &&
         c->send_text(CMD_PRINT_STDOUT,
                      "secret of " +
                          std::to_string(without_line_end(line).size()) +
                          " bytes\n");
}

int do_env(server_connection* c, const word_list& w, unsigned char* status) {
  if (w.size() != 2) {
    *status = DEVSERVER_STATUS_FAILED;
    return c->send_text(CMD_PRINT_STDERR, "usage: env NAME\n");
  }
  int is_set;
  std::string value;
  if (!c->get_env(w[1], &is_set, &value)) return 0;
  return c->send_text(CMD_PRINT_STDOUT, is_set ? w[1] + "=" + value + "\n"
                                               : w[1] + " is not set\n");
}

int do_environ(server_connection* c, const word_list&, unsigned char*) {
  std::string entries;
  if (!c->get_environment(&entries)) return 0;
  // Entries arrive as name, 0, value, 0; they are printed as name=value.
  std::vector<std::string> fields = split_environment(entries);
  std::string text;
  // With an odd number of fields, the last name is printed without "=".
  for (size_t i = 0; i < fields.size(); i += 2) {
    text += fields[i];
    if (i + 1 < fields.size()) text += "=" + fields[i + 1];
    text += "\n";
  }
  return c->send_text(CMD_PRINT_STDOUT, text);
}

int do_cwd(server_connection* c, const word_list&, unsigned char*) {
  std::string path;
  return c->get_cwd(&path) && c->send_text(CMD_PRINT_STDOUT, path + "\n");
}

int do_upload(server_connection* c, const word_list& w, unsigned char* status) {
  if (w.size() != 2) {
    *status = DEVSERVER_STATUS_FAILED;
    return c->send_text(CMD_PRINT_STDERR, "usage: upload FILE|-\n");
  }
  std::string contents;
  if (!c->get_file(w[1], &contents)) return 0;
  char line[128];
  snprintf(line, sizeof line, "%zu bytes, CRC-32 %08x\n", contents.size(),
           crc32_of(contents));
  return c->send_text(CMD_PRINT_STDOUT, w[1] + ": " + line);
}

// For measuring the client: an upload that is only counted, and a flood of
// printed text, so that the server's own work stays out of the figures.
int do_discard(server_connection* c, const word_list& w,
               unsigned char* status) {
  if (w.size() != 2) {
    *status = DEVSERVER_STATUS_FAILED;
    return c->send_text(CMD_PRINT_STDERR, "usage: discard FILE|-\n");
  }
  uint32_t size;
  if (!c->get_file_counted(w[1], &size)) return 0;
  return c->send_text(CMD_PRINT_STDOUT,
                      w[1] + ": " + std::to_string(size) + " bytes\n");
}

int do_flood(server_connection* c, const word_list& w, unsigned char* status) {
  // strtol is given no end pointer, so text that is not a number reads as 0, and "flood abc" sends
  // nothing and succeeds.
  long mib = w.size() == 2 ? strtol(w[1].c_str(), nullptr, 10) : -1;
  if (mib < 0 || mib > 4096) {
    *status = DEVSERVER_STATUS_FAILED;
    return c->send_text(CMD_PRINT_STDERR, "usage: flood MIB (0 to 4096)\n");
  }
  const std::string chunk(65536, 'x');
  // Sixteen chunks of 65536 bytes make one MiB, so "flood 2" sends 32 chunks, and the first failed
  // send ends the loop.
  for (long i = 0; i < mib * 16; ++i)
    if (!c->send_text(CMD_PRINT_STDOUT, chunk)) return 0;
  return 1;
}

int do_exit(server_connection* c, const word_list& w, unsigned char* status) {
  if (w.size() != 2) {
    *status = DEVSERVER_STATUS_FAILED;
    return c->send_text(CMD_PRINT_STDERR, "usage: exit N\n");
  }
  // Any number is taken modulo 256: the client reads the byte as signed.
  *status = (unsigned char)strtol(w[1].c_str(), nullptr, 10);
  return 1;
}

// Declared ahead because do_help walks COMMANDS, which itself lists do_help.
int do_help(server_connection* c, const word_list&, unsigned char*);

struct command {
  const char* name;
  const char* usage;
  handler run;
};

const command COMMANDS[] = {
    {"echo", "echo TEXT...      print TEXT on standard output", do_echo},
    {"warn", "warn TEXT...      print TEXT on standard error", do_warn},
    {"ask", "ask QUESTION...   read an echoed line and repeat it", do_ask},
    {"secret", "secret PROMPT...  read a line without echo, report its length",
     do_secret},
    {"env", "env NAME          print an environment variable", do_env},
    {"environ", "environ           print the whole environment", do_environ},
    {"cwd", "cwd               print the current directory", do_cwd},
    {"upload",
     "upload FILE|-     upload a file or standard input, print size "
     "and CRC-32",
     do_upload},
    {"discard", "discard FILE|-    upload a file or standard input, count it",
     do_discard},
    {"flood", "flood MIB         print MIB mebibytes of text", do_flood},
    {"exit", "exit N            end with status N", do_exit},
    {"help", "help              this list", do_help},
};

int do_help(server_connection* c, const word_list&, unsigned char*) {
  std::string text = "commands:\n";
  for (const command& cmd : COMMANDS)
    text += std::string("  ") + cmd.usage + "\n";
  return c->send_text(CMD_PRINT_STDOUT, text);
}

// Refuses a user unknown to the users file or with another password.
bool user_accepted(const devserver_config* config,
                   const opening_request_record& request) {
  if (!config->check_users) return true;
  auto it = config->users.find(request.user);
  return it != config->users.end() && it->second == request.password;
}

}  // namespace

void serve_session(const devserver_config* config, int fd) {
  server_connection c(fd);
  opening_request_record request;
  // On a refused opening, the error is reported to the client and the session is finished with a
  // failure status, but only if sending that report worked.
  if (!c.open_session(config->key, &request)) {
    fprintf(stderr, "devserver: opening request refused: %s\n",
            c.error().c_str());
    // The client may be waiting for commands: tell it and end the run.
    (void)(c.send_text(CMD_PRINT_STDERR,
                       "devserver: bad opening request: " + c.error() + "\n") &&
           c.finish(DEVSERVER_STATUS_FAILED));
    return;
  }
  std::string line = "devserver: user '" + request.user + "' (" +
                     request.locale + ", " + request.charset + ", " +
                     request.mode_flags + "):";
  for (const std::string& w : request.words) line += " " + w;
  fprintf(stderr, "%s\n", line.c_str());

  // A handler that never touches the status ends the session with 0.
  unsigned char status = 0;
  int ok;
  // A refused user gets a message and status DEVSERVER_STATUS_FAILED, and no command runs.
  if (!user_accepted(config, request)) {
    status = DEVSERVER_STATUS_FAILED;
    ok = c.send_text(CMD_PRINT_STDERR,
                     "access denied for user '" + request.user + "'\n");
  } else {
    const command* found = nullptr;
    for (const command& cmd : COMMANDS) {
      // With no words at all, found stays null and the user is told the command '' is unknown.
      if (!request.words.empty() && request.words[0] == cmd.name) found = &cmd;
    }
    if (found) {
      ok = found->run(&c, request.words, &status);
    } else {
      status = DEVSERVER_STATUS_FAILED;
      ok = c.send_text(CMD_PRINT_STDERR,
                       "unknown command '" +
                           (request.words.empty() ? "" : request.words[0]) +
                           "'; try help\n");
    }
  }
  // finish is skipped when the handler already failed, and in both failure cases the connection's
  // error is logged.
  if (!ok || !c.finish(status)) {
    fprintf(stderr, "devserver: session ended: %s\n", c.error().c_str());
  }
}

uint32_t crc32_of(const std::string& bytes) {
  // This is the reflected CRC-32 with polynomial 0xEDB88320 and inversion at the start and the
  // end, so "123456789" gives 0xCBF43926.
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // -(crc & 1) is all ones when the low bit is set and 0 otherwise, which applies the polynomial
    // without a branch.
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1));
  }
  return ~crc;
}
