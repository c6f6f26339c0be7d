// Helpers of tarvo's code page tests: CompUnicode texts from 16-bit units,
// and a copy of the running test program in a temporary folder, with table
// files beside it, run as a child so that tarvo's own table search (next to
// the executable) finds them.
#ifndef COMMON_CODEPAGE_TESTING_TARVO_TEST_SUPPORT_H_
#define COMMON_CODEPAGE_TESTING_TARVO_TEST_SUPPORT_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/files.h"

// The CompUnicode form of the units, without its terminator (c_str() has it).
std::string compunicode_text(const std::vector<unsigned>& units);

// In a child started by copy_of_self::run: records that its test got to
// the end without a failure. Call it last.
void child_test_finished();

class copy_of_self {
 public:
  // Copies the program into a fresh temporary folder (removed with
  // everything in it when the object goes).
  copy_of_self();
  copy_of_self(const copy_of_self&) = delete;
  copy_of_self& operator=(const copy_of_self&) = delete;

  bool ready() const { return !program_.empty(); }
  const std::string& folder() const { return folder_.path(); }

  // Writes CP<code_page>.UNI beside the copy. Returns 1, else 0.
  int add_table(uint32_t code_page, const std::string& image);

  // Runs the copy with --gtest_filter=test_filter, in the test's own
  // environment, with child_flag set to 1 in it. Returns 1 when the child
  // ended with status 0 and its tests called child_test_finished (a
  // skipped or filtered-out test does not), else 0.
  [[nodiscard]] int run(const char* test_filter, const char* child_flag) const;

 private:
  temp_folder folder_;
  std::string program_;
};

#endif  // COMMON_CODEPAGE_TESTING_TARVO_TEST_SUPPORT_H_
