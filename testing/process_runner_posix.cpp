#include "testing/process_runner_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// How long the loop sleeps in poll between looks at the child and the
// terminal steps.
constexpr int TICK_MS = 10;
// After the child has ended, how long to wait for the last bytes it wrote
// to the terminal (a pseudo-terminal hands them over asynchronously).
constexpr int TERMINAL_DRAIN_MS = 1000;

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

void set_nonblocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Appends what can be read now. Returns 0 when the stream has ended (end of
// file, or EIO from a terminal whose other side is closed).
int read_available(int fd, std::string* into) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into->append(buf, (size_t)n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 1;
    return 0;
  }
}

int write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  long long give_up = now_ms() + 5000;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += (size_t)n;
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (now_ms() > give_up) return 0;
      pollfd p = {fd, POLLOUT, 0};
      poll(&p, 1, TICK_MS);
    } else {
      return 0;
    }
  }
  return 1;
}

struct child_plan {
  const process_launch* launch;
  char** argv;
  char** envp;
  const char* slave_path;
  int stdin_read, stdout_write, stderr_write, exec_error_write;
};

// Closes every descriptor from 3 up except the two given (-1 for none), so
// that the program inherits nothing of the test's (ctest leaves some open).
void close_other_descriptors(int keep_a, int keep_b) {
  if (keep_a > keep_b) {
    int t = keep_a;
    keep_a = keep_b;
    keep_b = t;
  }
  unsigned from = 3;
  for (int keep : {keep_a, keep_b}) {
    if (keep < (int)from) continue;
    if ((unsigned)keep > from) close_range(from, (unsigned)keep - 1, 0);
    from = (unsigned)keep + 1;
  }
  close_range(from, ~0u, 0);
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void start_child(const child_plan& plan) {
  setsid();
  int slave = -1;
  if (plan.slave_path) {
    slave = open(plan.slave_path, O_RDWR);
    if (slave >= 0) ioctl(slave, TIOCSCTTY, 0);
  }
  terminal_mode mode = plan.launch->terminal;
  bool term_in =
      mode == terminal_mode::stdin_only || mode == terminal_mode::all_streams;
  bool term_out = mode == terminal_mode::all_streams;
  dup2(term_in ? slave : plan.stdin_read, 0);
  dup2(term_out ? slave : plan.stdout_write, 1);
  dup2(term_out ? slave : plan.stderr_write, 2);
  // As the controlling terminal only, the slave stays open in the program:
  // a terminal whose last descriptor closes hangs up its session.
  bool keep_slave = slave > 2 && !term_in && !term_out;
  close_other_descriptors(plan.exec_error_write, keep_slave ? slave : -1);

  // An ignored SIGPIPE would survive exec; the program gets the default.
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  int error = 0;
  if (!plan.launch->cwd.empty() && chdir(plan.launch->cwd.c_str()) != 0) {
    error = errno;
  } else if (plan.launch->child_setup &&
             !plan.launch->child_setup(plan.launch->child_setup_arg)) {
    error = errno ? errno : EPERM;
  } else {
    execve(plan.argv[0], plan.argv, plan.envp);
    error = errno;
  }
  ssize_t ignored = write(plan.exec_error_write, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// execve wants mutable pointers; the texts are copied so that none is cast.
struct c_strings {
  explicit c_strings(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) {
      storage.emplace_back(t.begin(), t.end());
      storage.back().push_back('\0');
    }
    for (std::vector<char>& s : storage) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  std::vector<std::vector<char>> storage;
  std::vector<char*> pointers;
};

}  // namespace

std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7F || c == '\\') {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += (char)c;
    }
  }
  return out;
}

std::string without_terminal_escapes(const std::string& s) {
  std::string text;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\x1b') {
      text += s[i];
    } else if (i + 1 < s.size() && s[i + 1] == '[') {
      // CSI: parameters up to a final byte from '@' to '~'.
      for (i += 2; i < s.size() && !(s[i] >= '@' && s[i] <= '~');) ++i;
    } else if (i + 1 < s.size() && s[i + 1] == ']') {
      // OSC: up to BEL.
      while (i < s.size() && s[i] != '\a') ++i;
    } else {
      ++i;  // a two-byte sequence
    }
  }
  return text;
}

std::string process_result::describe() const {
  std::string text;
  if (!started) {
    text = "not started";
  } else if (timed_out) {
    text = "killed at the time limit";
  } else if (exited) {
    text = "exit status " + std::to_string(exit_status);
  } else {
    text = "killed by signal " + std::to_string(signal);
  }
  if (!failure.empty()) text += "; runner: " + failure;
  text += "\n  stdout: \"" + printable(out.substr(0, 2000)) + "\"";
  text += "\n  stderr: \"" + printable(err.substr(0, 2000)) + "\"";
  if (!terminal.empty()) {
    text += "\n  terminal: \"" + printable(terminal.substr(0, 2000)) + "\"";
  }
  return text;
}

process_result run_process(const process_launch& launch) {
  process_result result;
  if (launch.argv.empty()) {
    result.failure = "no program";
    return result;
  }
  // A child that stops reading its input must not kill the test.
  signal(SIGPIPE, SIG_IGN);

  int master = -1, slave_hold = -1;
  char slave_path[128] = "";
  if (launch.terminal != terminal_mode::none) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, slave_path, sizeof slave_path) != 0) {
      result.failure = std::string("pseudo-terminal: ") + strerror(errno);
      close_fd(&master);
      return result;
    }
    winsize size = {};
    size.ws_row = 24;
    size.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &size);
    // Held open until the child has its own: a terminal whose other side
    // has never been opened would read as ended.
    slave_hold = open(slave_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t;
    if (launch.raw_terminal && slave_hold >= 0 &&
        tcgetattr(slave_hold, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(slave_hold, TCSANOW, &t);
    }
  }
  bool stdin_pipe = launch.terminal == terminal_mode::none ||
                    launch.terminal == terminal_mode::controlling;

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  int exec_error[2] = {-1, -1};
  if ((stdin_pipe && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0 ||
      pipe2(err, O_CLOEXEC) != 0 || pipe2(exec_error, O_CLOEXEC) != 0) {
    result.failure = std::string("pipe: ") + strerror(errno);
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1],
                    &exec_error[0], &exec_error[1], &master, &slave_hold}) {
      close_fd(fd);
    }
    return result;
  }

  c_strings argv(launch.argv);
  c_strings envp(launch.env);
  child_plan plan = {&launch,
                     argv.pointers.data(),
                     envp.pointers.data(),
                     master >= 0 ? slave_path : nullptr,
                     in[0],
                     out[1],
                     err[1],
                     exec_error[1]};
  pid_t pid = fork();
  if (pid == 0) start_child(plan);
  close_fd(&in[0]);
  close_fd(&out[1]);
  close_fd(&err[1]);
  close_fd(&exec_error[1]);
  if (pid < 0) {
    result.failure = std::string("fork: ") + strerror(errno);
    for (int* fd :
         {&in[1], &out[0], &err[0], &exec_error[0], &master, &slave_hold}) {
      close_fd(fd);
    }
    return result;
  }

  // The error pipe closes on exec; a number in it is the reason exec failed.
  int exec_errno = 0;
  ssize_t got;
  do {
    got = read(exec_error[0], &exec_errno, sizeof exec_errno);
  } while (got < 0 && errno == EINTR);
  close_fd(&exec_error[0]);
  close_fd(&slave_hold);
  result.started = got == 0;
  if (!result.started) {
    result.failure = "exec " + launch.argv[0] + ": " + strerror(exec_errno);
  }

  int stdin_fd = in[1];
  int out_fd = out[0], err_fd = err[0];
  size_t stdin_done = 0;
  if (stdin_fd >= 0) {
    set_nonblocking(stdin_fd);
    if (launch.stdin_bytes.empty()) close_fd(&stdin_fd);
  }
  set_nonblocking(out_fd);
  set_nonblocking(err_fd);
  if (master >= 0) set_nonblocking(master);

  size_t search_from[3] = {0, 0, 0};
  long long deadline = now_ms() + launch.timeout_ms;
  int wait_status = 0;
  bool reaped = false;
  for (;;) {
    pollfd fds[4];
    int n = 0;
    for (int fd : {out_fd, err_fd, master}) {
      if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
    }
    if (stdin_fd >= 0) fds[n++] = {stdin_fd, POLLOUT, 0};
    poll(fds, (nfds_t)n, TICK_MS);

    if (out_fd >= 0 && !read_available(out_fd, &result.out)) close_fd(&out_fd);
    if (err_fd >= 0 && !read_available(err_fd, &result.err)) close_fd(&err_fd);
    if (master >= 0 && !read_available(master, &result.terminal)) {
      close_fd(&master);
    }
    while (stdin_fd >= 0 && stdin_done < launch.stdin_bytes.size()) {
      ssize_t w = write(stdin_fd, launch.stdin_bytes.data() + stdin_done,
                        launch.stdin_bytes.size() - stdin_done);
      if (w > 0) {
        stdin_done += (size_t)w;
      } else {
        // EAGAIN: the pipe is full for now. EPIPE: the child stopped
        // reading; the rest is dropped.
        if (w < 0 && errno != EAGAIN && errno != EINTR) close_fd(&stdin_fd);
        break;
      }
    }
    if (stdin_fd >= 0 && stdin_done == launch.stdin_bytes.size()) {
      close_fd(&stdin_fd);
    }

    while (master >= 0 && result.steps_done < launch.steps.size()) {
      const terminal_step& step = launch.steps[result.steps_done];
      // The text must have appeared and the terminal be in the wanted mode;
      // only then does the search position move past the text.
      std::string terminal_text = without_terminal_escapes(result.terminal);
      const std::string* streams[3] = {&result.out, &result.err,
                                       &terminal_text};
      int found_in = -1;
      size_t found_end = 0;
      for (int s = 0; s < 3 && found_in < 0 && !step.wait_for.empty(); ++s) {
        size_t at = streams[s]->find(step.wait_for, search_from[s]);
        if (at != std::string::npos) {
          found_in = s;
          found_end = at + step.wait_for.size();
        }
      }
      bool ready = step.wait_for.empty() || found_in >= 0;
      if (ready && step.wait_for_noecho) {
        termios t;
        ready =
            tcgetattr(master, &t) == 0 && (t.c_lflag & (ECHO | ICANON)) == 0;
      }
      if (!ready) break;
      if (found_in >= 0) search_from[found_in] = found_end;
      if (!write_all(master, step.keys)) {
        result.failure = "typing at the terminal failed";
      }
      ++result.steps_done;
    }

    if (!reaped) {
      pid_t r = waitpid(pid, &wait_status, WNOHANG);
      if (r == pid) reaped = true;
    }
    if (reaped) break;
    if (now_ms() > deadline) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      result.timed_out = true;
      break;
    }
  }

  // What the child wrote before it ended is in the pipes already.
  if (out_fd >= 0) read_available(out_fd, &result.out);
  if (err_fd >= 0) read_available(err_fd, &result.err);
  long long drain_until = now_ms() + TERMINAL_DRAIN_MS;
  while (master >= 0 && now_ms() < drain_until) {
    pollfd p = {master, POLLIN, 0};
    poll(&p, 1, TICK_MS);
    if (!read_available(master, &result.terminal)) break;
  }
  for (int* fd : {&stdin_fd, &out_fd, &err_fd, &master}) close_fd(fd);

  if (!result.timed_out) {
    result.exited = WIFEXITED(wait_status);
    if (result.exited) result.exit_status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
  }
  if (result.started && result.steps_done < launch.steps.size() &&
      result.failure.empty()) {
    result.failure = "terminal step " + std::to_string(result.steps_done) +
                     " (waiting for \"" +
                     printable(launch.steps[result.steps_done].wait_for) +
                     "\") was never reached";
  }
  return result;
}

process_result run_named_tool(const char* variable,
                              const std::vector<std::string>& arguments) {
  const char* path = getenv(variable);
  process_launch launch;
  launch.argv.push_back(path ? path : "");
  launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
  launch.env = {"LC_ALL=C"};
  return run_process(launch);
}
