/*
 * Starts a program with fork and execve in a session of its own, with its standard output on a
 * pipe or a pseudo-terminal whose parent end is kept in output_. pid_ and output_ are set only
 * when the fork succeeds, so started() and the destructor see either both or neither. read_line
 * collects what it reads in pending_ and hands it out one LF-ended line at a time. The destructor
 * sends SIGTERM, polls waitpid for up to five seconds, then sends SIGKILL and reaps, and only then
 * closes output_.
 */
#include "testing/background_process_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// Milliseconds on the monotonic clock, so deadlines do not move when the wall clock is set.
long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// A null-ended array for execve pointing into the strings' own buffers; texts must not change or
// go away while it is used.
std::vector<char*> pointers(std::vector<std::string>* texts) {
  std::vector<char*> out;
  for (std::string& t : *texts) out.push_back(&t[0]);
  out.push_back(nullptr);
  return out;
}

}  // namespace

background_process::background_process(const std::vector<std::string>& argv,
                                       const std::vector<std::string>& env,
                                       const std::string& cwd,
                                       bool on_terminal) {
  // With no program, nothing starts and started() stays false.
  if (argv.empty()) return;
  int parent_end = -1, child_end = -1;
  char slave_path[128] = "";
  if (on_terminal) {
    // O_NOCTTY keeps the terminal from becoming the test's own; the child takes it by opening the
    // slave after setsid.
    parent_end = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (parent_end < 0 || grantpt(parent_end) != 0 ||
        unlockpt(parent_end) != 0 ||
        ptsname_r(parent_end, slave_path, sizeof slave_path) != 0) {
      if (parent_end >= 0) close(parent_end);
      return;
    }
  } else {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    parent_end = fds[0];
    child_end = fds[1];
  }
  // The copies and their pointer arrays are made before fork, so the child only passes them on.
  std::vector<std::string> args = argv, vars = env;
  std::vector<char*> argp = pointers(&args), envp = pointers(&vars);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (on_terminal) {
      int slave = open(slave_path, O_RDWR);
      if (slave < 0) _exit(127);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      // The slave descriptor is kept when it is already one of 0 to 2.
      if (slave > 2) close(slave);
    } else {
      int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 2);
      }
      // dup2 clears close-on-exec on descriptor 1, so the pipe stays the program's output while
      // the original ends close at exec.
      dup2(child_end, 1);
    }
    // An ignored SIGPIPE would be inherited through exec, so the default is put back.
    signal(SIGPIPE, SIG_DFL);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  // Without closing the parent's copy of the write end, read would never see end of file after the
  // program ends.
  if (child_end >= 0) close(child_end);
  if (pid < 0) {
    close(parent_end);
    return;
  }
  pid_ = pid;
  output_ = parent_end;
}

background_process::~background_process() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // A program that ignores the request is not waited for long.
    long long give_up = now_ms() + 5000;
    int status;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (now_ms() > give_up) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      usleep(10000);
    }
  }
  if (output_ >= 0) close(output_);
}

int background_process::read_line(int timeout_ms, std::string* line) {
  long long deadline = now_ms() + timeout_ms;
  for (;;) {
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      // A CR before the LF is dropped, as a terminal gives "\r\n".
      if (!line->empty() && line->back() == '\r') line->pop_back();
      pending_.erase(0, end + 1);
      return 1;
    }
    long long left = deadline - now_ms();
    if (output_ < 0 || left <= 0) return 0;
    pollfd p = {output_, POLLIN, 0};
    // A timeout or interrupted poll goes round again; the deadline check above ends the wait.
    if (poll(&p, 1, (int)left) <= 0) continue;
    char buf[4096];
    ssize_t n = read(output_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    pending_.append(buf, (size_t)n);
  }
}
