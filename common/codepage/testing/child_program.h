// Another process for the code page tests: a program started with arguments
// (no shell), inheriting the test's environment, standard streams and
// current directory, and waited for with a time limit. A child still running
// when the object goes is killed. The implementations are test-only code in
// child_program_posix_test.cpp and child_program_win32_test.cpp; the suffix
// keeps them with the tests, outside the platform layer.
#ifndef COMMON_CODEPAGE_TESTING_CHILD_PROGRAM_H_
#define COMMON_CODEPAGE_TESTING_CHILD_PROGRAM_H_

#include <stdint.h>

#include <string>
#include <vector>

// Every wait for a child gives up after this long.
constexpr int CHILD_WAIT_MS = 60000;

class child_program {
 public:
  child_program(const std::string& program,
                const std::vector<std::string>& args);
  ~child_program();
  child_program(const child_program&) = delete;
  child_program& operator=(const child_program&) = delete;

  bool started() const { return started_; }

  // Waits up to timeout_ms for the child to end. Returns 1 and stores its
  // exit status (a child killed by a signal counts as 128 + the signal)
  // when it ended, else 0.
  [[nodiscard]] int wait(int timeout_ms, int* exit_status);

 private:
  bool started_ = false;
  bool ended_ = false;
  int exit_status_ = -1;
  intptr_t process_ = 0;  // the process handle, or the process id
};

// Starts the program, waits up to CHILD_WAIT_MS and returns its exit status,
// or -1 when it did not start or did not end in time.
int run_child_program(const std::string& program,
                      const std::vector<std::string>& args);

#endif  // COMMON_CODEPAGE_TESTING_CHILD_PROGRAM_H_
