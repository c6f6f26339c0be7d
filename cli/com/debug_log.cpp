/*
 * Holds the process-wide log stream and the debug_mode flag. debug_log_start decides once, from
 * TARVO_DEBUG, whether to open the file for appending. The trace functions test debug_mode and
 * then reach debug_log, which stamps and writes one line. debug_tracef formats into the shared
 * debug_message buffer, so lines are built one at a time. debug_reason reads the platform's error
 * text when it is constructed and writes it later, leaving errno as it was. debug_log_use_stream
 * swaps in a borrowed stream that debug_log_close will not close.
 */
#include "cli/com/debug_log.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "common/platform/platform.h"

int debug_mode = 0;
char debug_message[DEBUG_MESSAGE_BYTES];

namespace {

// Null while no log is open. This is what lets debug_log skip the debug_mode test: with no stream
// it returns at once.
FILE* log_file = nullptr;
bool log_file_borrowed = false;

}  // namespace

void debug_log(const char* method, const char* message) {
  if (!log_file) return;
  time_t now = time(nullptr);
  const char* text = ctime(&now);
  // ctime's text ends in a newline, which the line does not want.
  char stamp[30] = "";
  if (text) {
    snprintf(stamp, sizeof stamp, "%s", text);
    size_t len = strlen(stamp);
    if (len > 0 && stamp[len - 1] == '\n') stamp[len - 1] = '\0';
  }
  fprintf(log_file, "%s %s ::method=%s ::loggername=%s\n", stamp, message,
          method, "tarvo");
}

void debug_trace(const char* method, const char* message) {
  if (debug_mode) debug_log(method, message);
}

void debug_tracef(const char* method, const char* format, ...) {
  if (!debug_mode) return;
  va_list args;
  va_start(args, format);
  // vsnprintf keeps at most 1023 bytes and always ends them with a terminator, so a longer message
  // is cut rather than overrunning the buffer.
  vsnprintf(debug_message, sizeof debug_message, format, args);
  va_end(args);
  debug_log(method, debug_message);
}

void debug_trace_reason(const char* method, const char* reason) {
  debug_tracef(method, "Reason: %s", reason);
}

debug_reason::debug_reason(plat_error_source source) {
  text_[0] = '\0';
  if (!debug_mode) return;
  int error = errno;  // the caller may still print or test it
  plat_last_error_text(source, text_, sizeof text_);
  errno = error;
}

void debug_reason::trace(const char* method) const {
  debug_trace_reason(method, text_);
}

void debug_trace_last_error(const char* method, plat_error_source source) {
  debug_reason(source).trace(method);
}

bool debug_log_wanted(void) { return getenv("TARVO_DEBUG") != nullptr; }

void debug_log_start(const char* path) {
  if (!debug_log_wanted()) {
    debug_mode = 0;
    return;
  }
  debug_mode = 1;
  log_file = path ? fopen(path, "a") : nullptr;
  if (!log_file) {
    fputs("Error: Failed to open logger file, cannot add debug messages. "
          "Disabling debug and continuing\n",
          stdout);
    debug_mode = 0;
    return;
  }
  debug_log("main",
            "---New CLI command execution started, Running in debug mode---");
}

void debug_log_close(void) {
  // A borrowed stream is left open for its owner. log_file is cleared either way, so later lines
  // go nowhere.
  if (log_file && !log_file_borrowed) fclose(log_file);
  log_file = nullptr;
}

void debug_log_use_stream(FILE* stream) {
  debug_log_close();
  log_file = stream;
  log_file_borrowed = stream != nullptr;
  debug_mode = stream != nullptr;
}
