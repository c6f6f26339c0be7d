// child_program over posix_spawn.
#include "testing/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>

// The test's environment, passed on so the child inherits it.
extern char** environ;

child_program::child_program(const std::string& program,
                             const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // argv[0] is the program path itself; the pointers stay valid because program and args outlive
  // the spawn call.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  // No file actions or attributes, so descriptors and the current directory are inherited;
  // posix_spawn does no PATH search, so program must be a path.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(),
                  environ) != 0) {
    return;
  }
  process_ = (intptr_t)pid;
  started_ = true;
}

child_program::~child_program() {
  if (!started_ || ended_) return;
  // Killed and reaped, so no zombie stays behind.
  kill((pid_t)process_, SIGKILL);
  int status;
  waitpid((pid_t)process_, &status, 0);
}

int child_program::wait(int timeout_ms, int* exit_status) {
  if (!started_) return 0;
  if (ended_) {
    *exit_status = exit_status_;
    return 1;
  }
  // Polled, so that the time limit needs no signal handler.
  const struct timespec step = {0, 10 * 1000 * 1000};
  // waited counts 10 ms steps, so a timeout of 0 checks once; sleeps can overshoot, so real time
  // may run longer.
  for (int waited = 0;; waited += 10) {
    int status = 0;
    pid_t rc = waitpid((pid_t)process_, &status, WNOHANG);
    if (rc == (pid_t)process_) {
      ended_ = true;
      // A child killed by SIGKILL (9) gives 137.
      exit_status_ =
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      *exit_status = exit_status_;
      return 1;
    }
    // rc < 0, for example when the child was already reaped, ends the wait as a failure.
    if (rc < 0 || waited >= timeout_ms) return 0;
    nanosleep(&step, nullptr);
  }
}
