// Programs run on a pseudo-terminal of their own, or without any terminal,
// for the tests of console input.
#include "testing/terminal_posix.h"

#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int WAIT_LIMIT_MS = 10000;

long now_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += (size_t)n;
  }
}

// Waits for the child until the deadline (milliseconds of now_ms). Returns
// true with its status when it ended in time; else kills and reaps it.
bool reap_by(pid_t pid, long deadline, int* status) {
  pid_t reaped = 0;
  while ((reaped = waitpid(pid, status, WNOHANG)) == 0 &&
         now_ms() < deadline) {
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
  if (reaped == pid) return true;
  kill(pid, SIGKILL);
  waitpid(pid, status, 0);
  return false;
}

}  // namespace

terminal_run run_on_terminal(const std::function<std::string()>& body,
                             const std::string& keys) {
  terminal_run run;
  int result_pipe[2];
  if (pipe(result_pipe) != 0) return run;
  int master = -1;
  // Nothing buffered may be written twice, by parent and child.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    close(result_pipe[0]);
    close(result_pipe[1]);
    return run;
  }
  if (pid == 0) {
    close(result_pipe[0]);
    struct termios mode;
    if (tcgetattr(0, &mode) == 0) {
      mode.c_oflag &= ~(tcflag_t)OPOST;
      tcsetattr(0, TCSANOW, &mode);
    }
    std::string result = body();
    fflush(stdout);
    write_all(result_pipe[1], result);
    _exit(0);
  }
  close(result_pipe[1]);

  const long deadline = now_ms() + WAIT_LIMIT_MS;
  // The master side reports the terminal's modes: wait for echo to go off.
  bool typed = false;
  while (now_ms() < deadline) {
    struct termios mode;
    if (tcgetattr(master, &mode) == 0 && !(mode.c_lflag & ECHO)) {
      write_all(master, keys);
      typed = true;
      break;
    }
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }

  // Read both until the child has closed them, then reap it; past the
  // deadline it is killed.
  bool result_open = typed;
  bool master_open = typed;
  while ((result_open || master_open) && now_ms() < deadline) {
    struct pollfd fds[2] = {{result_open ? result_pipe[0] : -1, POLLIN, 0},
                            {master_open ? master : -1, POLLIN, 0}};
    int n = poll(fds, 2, (int)(deadline - now_ms()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buf[4096];
    if (fds[0].revents) {
      ssize_t got = read(result_pipe[0], buf, sizeof buf);
      if (got > 0)
        run.result.append(buf, (size_t)got);
      else
        result_open = false;
    }
    if (fds[1].revents) {
      // Once the child is gone the master side reads EIO.
      ssize_t got = read(master, buf, sizeof buf);
      if (got > 0)
        run.drawn.append(buf, (size_t)got);
      else
        master_open = false;
    }
  }
  int status = 0;
  if (reap_by(pid, deadline, &status))
    run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  close(result_pipe[0]);
  close(master);
  return run;
}


detached_run run_without_terminal(const std::function<int()>& body) {
  detached_run run;
  int out_pipe[2];
  if (pipe(out_pipe) != 0) return run;
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return run;
  }
  if (pid == 0) {
    // A new session has no controlling terminal.
    setsid();
    dup2(out_pipe[1], 1);
    close(out_pipe[1]);
    close(out_pipe[0]);
    const int status = body();
    fflush(stdout);
    _exit(status);
  }
  close(out_pipe[1]);
  const long deadline = now_ms() + WAIT_LIMIT_MS;
  while (now_ms() < deadline) {
    struct pollfd p = {out_pipe[0], POLLIN, 0};
    if (poll(&p, 1, (int)(deadline - now_ms())) <= 0) break;
    char buf[256];
    ssize_t got = read(out_pipe[0], buf, sizeof buf);
    if (got <= 0) break;
    run.out.append(buf, (size_t)got);
  }
  close(out_pipe[0]);
  int status = 0;
  if (!reap_by(pid, deadline, &status)) return run;
  run.finished = true;
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}
