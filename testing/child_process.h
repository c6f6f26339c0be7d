// Another process for a test, on both builds: a program started with
// arguments (no shell), inheriting the test's environment, standard streams
// and current directory, and waited for with a time limit. A child still
// running when the object goes is killed. (The native end-to-end tests,
// which also need pseudo-terminals and captured streams, run their programs
// through process_runner_posix.h.)
#ifndef TESTING_CHILD_PROCESS_H_
#define TESTING_CHILD_PROCESS_H_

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

// The running program's full path, or empty.
std::string test_program_path();

#endif  // TESTING_CHILD_PROCESS_H_
