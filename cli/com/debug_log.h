// The debug log: with TARVO_DEBUG set, one line per event is appended to the
// file the program names at start (tarvo's is log_file_path() of
// install_location.h) in the form
// "<ctime> <message> ::method=<method> ::loggername=tarvo".
// It sits below every other library of the client and knows nothing of
// where the product is installed.
#ifndef CLI_COM_DEBUG_LOG_H_
#define CLI_COM_DEBUG_LOG_H_

#include <stddef.h>
#include <stdio.h>

#include "common/platform/platform.h"

// 1 while the log is open and tracing is wanted. Decided once at start-up.
extern int debug_mode;

// Shared scratch text for messages with values; one line at a time.
constexpr size_t DEBUG_MESSAGE_BYTES = 1024;
extern char debug_message[DEBUG_MESSAGE_BYTES];

// Writes one line to the open log. Does not test debug_mode; callers do.
void debug_log(const char* method, const char* message);

// In debug mode only: writes message under method.
void debug_trace(const char* method, const char* message);

// In debug mode only: formats into debug_message (cut at 1023 bytes) and
// writes it under method.
void debug_tracef(const char* method, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// In debug mode only: writes "Reason: <reason>" under method, the line that
// follows the one saying what failed and gives the cause.
void debug_trace_reason(const char* method, const char* reason);

// The calling thread's most recent failure in words (plat_last_error_text),
// taken when constructed, right after the failed call, for a reason line
// written after other lines. Outside debug mode nothing is asked. errno is
// left as it was.
class debug_reason {
 public:
  explicit debug_reason(plat_error_source source);
  // In debug mode only: writes the reason as debug_trace_reason.
  void trace(const char* method) const;

 private:
  char text_[PLAT_ERROR_TEXT_BYTES];
};

// In debug mode only: the reason line for the failed call just made.
void debug_trace_last_error(const char* method, plat_error_source source);

// True when TARVO_DEBUG is present (also empty): the run wants a log, and
// the program works out its path for debug_log_start.
bool debug_log_wanted(void);

// Start-up: with TARVO_DEBUG present opens the file at path (null: there is
// no path, as when memory ran out) for appending and writes the first line;
// when it cannot be opened says so on standard output and leaves debug mode
// off. Without TARVO_DEBUG leaves debug mode off and path unused.
void debug_log_start(const char* path);

// The exit handler: closes the log when it is open.
void debug_log_close(void);

// Sends the log to an already open stream (not closed by debug_log_close)
// and switches debug mode on; null switches it off. For tests.
void debug_log_use_stream(FILE* stream);

#endif  // CLI_COM_DEBUG_LOG_H_
