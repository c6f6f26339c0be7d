#include "common/codepage/testing/tarvo_test_support.h"

#include <filesystem>
#include <random>

#include "common/codepage/testing/child_program.h"
#include "common/codepage/testing/table_image.h"
#include "common/platform/platform.h"
#include "common/platform/platform_testing.h"
#include "common/platform/wide_char.h"
#include "common/props/compunicode.h"

namespace fs = std::filesystem;

std::string compunicode_text(const std::vector<unsigned>& units) {
  std::vector<tarvo_wchar> text;
  for (unsigned u : units) text.push_back(static_cast<tarvo_wchar>(u));
  text.push_back(0);
  std::string out(compunicode_measure(text.data()) + 1, '\0');
  compunicode_encode(text.data(), reinterpret_cast<unsigned char*>(&out[0]));
  out.pop_back();
  return out;
}

std::string test_program_path() {
  char path[1024];
  return plat_executable_path(path, sizeof path) ? std::string(path)
                                                 : std::string();
}

copy_of_self::copy_of_self() {
  const std::string self = test_program_path();
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (self.empty() || ec) return;
  std::random_device random;
  for (int attempt = 0; attempt < 10 && folder_.empty(); ++attempt) {
    const fs::path candidate =
        base / ("tarvo_code_pages_test_" + std::to_string(random()));
    if (fs::create_directory(candidate, ec) && !ec) {
      folder_ = candidate.string();
    }
  }
  if (folder_.empty()) return;
  const fs::path copy = fs::path(folder_) / fs::path(self).filename();
  if (fs::copy_file(self, copy, ec) && !ec) program_ = copy.string();
}

copy_of_self::~copy_of_self() {
  if (folder_.empty()) return;
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

int copy_of_self::add_table(uint32_t code_page, const std::string& image) {
  if (program_.empty() || image.empty()) return 0;
  const fs::path path =
      fs::path(folder_) / ("CP" + std::to_string(code_page) + ".UNI");
  return write_table_file(path.string(), image);
}

namespace {

// Beside the program: written by a child whose test got to its end.
const char kFinishedMark[] = "child_finished";

}  // namespace

void child_test_finished() {
  const std::string self = test_program_path();
  if (self.empty()) return;
  write_table_file((fs::path(self).parent_path() / kFinishedMark).string(),
                   "done");
}

int copy_of_self::run(const char* test_filter, const char* child_flag) const {
  if (program_.empty()) return 0;
  const fs::path mark = fs::path(folder_) / kFinishedMark;
  std::error_code ec;
  fs::remove(mark, ec);
  test_set_env(child_flag, "1");
  const int status = run_child_program(
      program_,
      {std::string("--gtest_filter=") + test_filter, "--gtest_brief=1"});
  test_set_env(child_flag, nullptr);
  return status == 0 && fs::exists(mark, ec) ? 1 : 0;
}
