/*
 * Helps tarvo's code page tests with CompUnicode text and a child run of the test program.
 * copy_of_self copies the executable into a temporary folder, add_table writes tables beside it,
 * and run starts the copy with a test filter and an environment flag. Success also needs a finish
 * mark, which child_test_finished writes beside the child's own program, i.e. in the copy's
 * folder.
 */
#include "common/codepage/testing/tarvo_test_support.h"

#include <filesystem>

#include "common/codepage/testing/table_image.h"
#include "common/platform/wide_char.h"
#include "common/props/compunicode.h"
#include "testing/child_process.h"
#include "testing/environment.h"

namespace fs = std::filesystem;

// The units get a 0 terminator before measuring and encoding; the buffer has one byte more than
// the measured size, and that byte is dropped afterwards.
std::string compunicode_text(const std::vector<unsigned>& units) {
  std::vector<tarvo_wchar> text;
  for (unsigned u : units) text.push_back(static_cast<tarvo_wchar>(u));
  text.push_back(0);
  std::string out(compunicode_measure(text.data()) + 1, '\0');
  compunicode_encode(text.data(), reinterpret_cast<unsigned char*>(&out[0]));
  out.pop_back();
  return out;
}

// program_ stays empty, so ready() is false, when the path is unknown, the folder failed or the
// copy failed.
copy_of_self::copy_of_self() {
  const std::string self = test_program_path();
  if (self.empty() || !folder_.ok()) return;
  const std::string copy = folder_.file(fs::path(self).filename().string());
  std::error_code ec;
  if (fs::copy_file(self, copy, ec) && !ec) program_ = copy;
}

int copy_of_self::add_table(uint32_t code_page, const std::string& image) {
  if (program_.empty() || image.empty()) return 0;
  const fs::path path =
      fs::path(folder_.path()) / ("CP" + std::to_string(code_page) + ".UNI");
  return write_table_file(path.string(), image);
}

namespace {

// Beside the program: written by a child whose test got to its end.
const char FINISHED_MARK[] = "child_finished";

}  // namespace

void child_test_finished() {
  const std::string self = test_program_path();
  if (self.empty()) return;
  write_table_file((fs::path(self).parent_path() / FINISHED_MARK).string(),
                   "done");
}

// The old mark is removed first so a previous run cannot count; the flag is cleared afterwards so
// the parent's later tests do not behave as children.
int copy_of_self::run(const char* test_filter, const char* child_flag) const {
  if (program_.empty()) return 0;
  const fs::path mark = fs::path(folder_.path()) / FINISHED_MARK;
  std::error_code ec;
  fs::remove(mark, ec);
  set_env(child_flag, "1");
  const int status = run_child_program(
      program_,
      {std::string("--gtest_filter=") + test_filter, "--gtest_brief=1"});
  set_env(child_flag, nullptr);
  return status == 0 && fs::exists(mark, ec) ? 1 : 0;
}
