// A temporary HOME for the targets that read the user's settings files: made
// once per process under TMPDIR, with its Documents folder, and set as HOME
// (and as the settings file's folder when asked). Left behind at exit like
// libFuzzer's own temporary files; removing it would need an exit handler
// that races the crash handlers.
#ifndef FUZZ_FUZZ_HOME_H_
#define FUZZ_FUZZ_HOME_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz_home {

// The Documents folder of the temporary HOME; aborts when it cannot be made.
inline const std::string& documents() {
  static const std::string folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarvo-home.XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    const std::filesystem::path home(pattern);
    std::filesystem::create_directories(home / "Documents");
    if (setenv("HOME", home.string().c_str(), 1) != 0) abort();
    return (home / "Documents").string();
  }();
  return folder;
}

// Replaces the file at path with bytes; aborts when that fails.
inline void write_file(const std::string& path, const void* bytes,
                       size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  out.close();
  if (!out) abort();
}

}  // namespace fuzz_home

#endif  // FUZZ_FUZZ_HOME_H_
