#include "testing/debug_log_capture.h"

#include "cli/com/debug_log.h"

captured_debug_log::captured_debug_log() : stream_(tmpfile()) {
  debug_log_use_stream(stream_);
}

captured_debug_log::~captured_debug_log() {
  debug_log_use_stream(nullptr);
  if (stream_) fclose(stream_);
}

std::string captured_debug_log::text() const {
  std::string all;
  if (!stream_) return all;
  fflush(stream_);
  rewind(stream_);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, stream_)) > 0) all.append(buf, n);
  return all;
}
