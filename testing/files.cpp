// The parts of the file helpers that the C++ library does alike on both
// platforms.
#include "testing/files.h"

#include <stdio.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>

#include "common/platform/platform.h"

namespace {

// The folder that holds every temporary folder of this process, removed at
// exit by the process that made it (a forked child shares it and leaves it
// to its parent).
class process_root {
 public:
  process_root() : owner_(plat_process_id()) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path candidate =
          base / ("tarvo_test_" + std::to_string(seed()));
      if (std::filesystem::create_directory(candidate, ec)) {
        path_ = candidate.string();
        return;
      }
    }
  }

  ~process_root() {
    if (path_.empty() || plat_process_id() != owner_) return;
    // Standard input may still be a file in here, which Windows would not
    // let go.
    const char* null_device = plat_path_separator == '/' ? "/dev/null" : "NUL";
    if (!freopen(null_device, "r", stdin)) fclose(stdin);
    remove_tree(path_);
  }

  const std::string& path() const { return path_; }

 private:
  unsigned long owner_;
  std::string path_;
};

const std::string& root_path() {
  static process_root root;
  return root.path();
}

}  // namespace

temp_folder::temp_folder() {
  const std::string& base = root_path();
  if (base.empty()) return;
  std::error_code ec;
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path candidate =
        std::filesystem::path(base) / std::to_string(attempt);
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
    if (ec) return;
  }
}

temp_folder::~temp_folder() {
  if (!path_.empty()) remove_tree(path_);
}

std::string temp_folder::file(const std::string& relative) const {
  return path_ + plat_path_separator + relative;
}

bool read_file(const std::string& path, std::string* bytes) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes->clear();
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

std::string file_text(const std::string& path) {
  std::string bytes;
  if (!read_file(path, &bytes)) bytes.clear();
  return bytes;
}

std::string stream_text(FILE* stream) {
  std::string all;
  fflush(stream);
  rewind(stream);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, stream)) > 0) all.append(buf, n);
  return all;
}

bool make_dirs(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

bool path_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool wait_for_path(const std::string& path, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms && !path_exists(path);
       waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return path_exists(path);
}
