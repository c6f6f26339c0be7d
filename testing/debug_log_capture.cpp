/*
 * Sends the client's debug log to a tmpfile while the object lives; the destructor detaches the
 * log before closing the stream.
 */
#include "testing/debug_log_capture.h"

#include "cli/com/debug_log.h"
#include "testing/files.h"

captured_debug_log::captured_debug_log() : stream_(tmpfile()) {
  debug_log_use_stream(stream_);
}

captured_debug_log::~captured_debug_log() {
  debug_log_use_stream(nullptr);
  if (stream_) fclose(stream_);
}

std::string captured_debug_log::text() const {
  return stream_ ? stream_text(stream_) : std::string();
}
