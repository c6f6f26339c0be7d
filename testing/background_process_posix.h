// A program that runs beside a test until the test is done with it, such as
// a server: started with an argument vector and environment, its standard
// output readable line by line with a time limit, ended (SIGTERM, then
// SIGKILL) and reaped when the object goes. POSIX only.
#ifndef TESTING_BACKGROUND_PROCESS_POSIX_H_
#define TESTING_BACKGROUND_PROCESS_POSIX_H_

#include <sys/types.h>

#include <string>
#include <vector>

class background_process {
 public:
  // With on_terminal the program gets a pseudo-terminal of its own as its
  // controlling terminal and all three streams (nobody reads it); else its
  // standard output is a pipe for read_line, and its standard input and
  // error are /dev/null.
  background_process(const std::vector<std::string>& argv,
                     const std::vector<std::string>& env,
                     const std::string& cwd, bool on_terminal = false);
  ~background_process();
  background_process(const background_process&) = delete;
  background_process& operator=(const background_process&) = delete;

  bool started() const { return pid_ > 0; }

  // The next line of standard output without its line end. Returns 1, or 0
  // when none came within timeout_ms or the output ended.
  [[nodiscard]] int read_line(int timeout_ms, std::string* line);

 private:
  pid_t pid_ = -1;
  int output_ = -1;  // pipe, or the terminal
  std::string pending_;
};

#endif  // TESTING_BACKGROUND_PROCESS_POSIX_H_
