// The client's debug log, captured for one test. Its own small library
// (tarvo_testing_debug_log), so that the rest of testing/ does not depend on
// client code.
#ifndef TESTING_DEBUG_LOG_CAPTURE_H_
#define TESTING_DEBUG_LOG_CAPTURE_H_

#include <stdio.h>

#include <string>

// Debug mode on, with the log in a temporary stream, for the lifetime of the
// object; the destructor switches debug mode off again.
class captured_debug_log {
 public:
  captured_debug_log();
  ~captured_debug_log();
  captured_debug_log(const captured_debug_log&) = delete;
  captured_debug_log& operator=(const captured_debug_log&) = delete;

  // False when no temporary stream could be opened (nothing is captured).
  bool ok() const { return stream_ != nullptr; }
  // Everything logged so far.
  std::string text() const;

 private:
  FILE* stream_;
};

#endif  // TESTING_DEBUG_LOG_CAPTURE_H_
