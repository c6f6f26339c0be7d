// Helpers of the credentials tests: a temporary directory that is removed
// even when a check fails, whole-file reads and writes in binary mode, and
// the debug log captured in a temporary stream.
#ifndef CLI_CREDENTIALS_TEST_SUPPORT_H_
#define CLI_CREDENTIALS_TEST_SUPPORT_H_

#include <stdio.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "cli/com/debug_log.h"

namespace credentials_test {

class ScopedTempDir {
 public:
  ScopedTempDir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path candidate =
          base / ("cred_test_" + std::to_string(seed()));
      if (std::filesystem::create_directory(candidate, ec)) {
        path_ = candidate;
        return;
      }
    }
  }
  ~ScopedTempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  std::string file(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline bool write_file(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// The file's bytes, or false when it cannot be opened.
inline bool read_file(const std::string& path, std::string* bytes) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes->clear();
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
  fclose(f);
  return true;
}

// Debug mode on, with the log in a temporary stream, for the lifetime of the
// object.
class CapturedDebugLog {
 public:
  CapturedDebugLog() : stream_(tmpfile()) { debug_log_use_stream(stream_); }
  ~CapturedDebugLog() {
    debug_log_use_stream(nullptr);
    if (stream_) fclose(stream_);
  }
  CapturedDebugLog(const CapturedDebugLog&) = delete;
  CapturedDebugLog& operator=(const CapturedDebugLog&) = delete;

  bool ok() const { return stream_ != nullptr; }
  std::string text() const {
    std::string all;
    if (!stream_) return all;
    fflush(stream_);
    rewind(stream_);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, stream_)) > 0) all.append(buf, n);
    return all;
  }

 private:
  FILE* stream_;
};

}  // namespace credentials_test

#endif  // CLI_CREDENTIALS_TEST_SUPPORT_H_
