// The keystroke reader on a real terminal: each run forks a child on a
// pseudo-terminal, types into the terminal's master side and reads back what
// the child drew and what it stored.
#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "testing/debug_log_capture.h"
#include "testing/files.h"
#include "cli/credentials/user_identity.h"

namespace {


constexpr int WAIT_LIMIT_MS = 10000;

long now_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

struct TerminalRun {
  bool finished = false;  // the child ended on its own in time
  std::string drawn;      // what the child wrote to its terminal
  std::string result;     // what the child's body returned
};

void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += (size_t)n;
  }
}

// Runs body in a child whose controlling terminal is a new pseudo-terminal.
// Once the child has switched echo off (it waits for a key), keys are typed
// all at once. Output processing is off on the child's terminal, so what it
// draws arrives byte for byte.
TerminalRun run_on_terminal(const std::function<std::string()>& body,
                            const std::string& keys) {
  TerminalRun run;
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
  pid_t reaped = 0;
  while ((reaped = waitpid(pid, &status, WNOHANG)) == 0 &&
         now_ms() < deadline) {
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
  if (reaped == pid) {
    run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  } else {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(result_pipe[0]);
  close(master);
  return run;
}

struct NoEchoCase {
  const char* label;
  std::string keys;
  int limit;
  std::string stored;  // the bytes before the terminator
};

TEST(ReadNoEcho, StoresKeystrokesWithoutEcho) {
  const NoEchoCase cases[] = {
      {"Enter arrives as CR and is stored", "secret\r", 4096, "secret\r"},
      {"backspace is stored, no editing", "ab\bc\r", 4096, "ab\bc\r"},
      {"line feed ends the read too", "xy\nz", 4096, "xy\n"},
      {"ten keystrokes and Enter", "0123456789\r", 4096, "0123456789\r"},
      {"limit reached without Enter", "hello", 3, "hel"},
      {"bytes above 0x7F as they come", "\xe0K\r", 4096, "\xe0K\r"},
  };
  for (const NoEchoCase& c : cases) {
    SCOPED_TRACE(c.label);
    const int limit = c.limit;
    TerminalRun run = run_on_terminal(
        [limit]() {
          // limit + 1 bytes are needed; the guard bytes after must stay.
          std::string buf((size_t)limit + 8, 'G');
          readNoEcho(&buf[0], limit);
          return buf.substr(0, (size_t)limit + 8);
        },
        c.keys);
    ASSERT_TRUE(run.finished) << "drawn: " << run.drawn;
    // Nothing typed is shown; the cursor moves to the next line.
    EXPECT_EQ(run.drawn, "\r\n");
    ASSERT_EQ(run.result.size(), (size_t)c.limit + 8);
    EXPECT_EQ(run.result.substr(0, c.stored.size()), c.stored);
    EXPECT_EQ(run.result[c.stored.size()], '\0');
    EXPECT_EQ(run.result.substr((size_t)c.limit + 1), std::string(7, 'G'));
  }
}

TEST(PromptPassword, ReadsTheTerminalNotStandardInput) {
  temp_folder dir;
  ASSERT_TRUE(dir.ok());
  const std::string input = dir.file("stdin.txt");
  ASSERT_TRUE(write_file(input, "ann\nfrom-the-file\n"));
  TerminalRun run = run_on_terminal(
      [&input]() {
        if (!freopen(input.c_str(), "r", stdin)) return std::string("no file");
        char user[500];
        char password[500];
        promptUser(user, sizeof user, 1);
        promptPassword(password, sizeof password, 1);
        return std::string(user) + "|" + password;
      },
      "pw1\r");
  ASSERT_TRUE(run.finished) << "drawn: " << run.drawn;
  EXPECT_EQ(run.result, "ann|pw1");
  EXPECT_EQ(run.drawn, "User: Password:\r\n");
}

TEST(PromptPassword, EndsAfter499Keystrokes) {
  TerminalRun run = run_on_terminal(
      []() {
        std::string buf(501, 'G');
        promptPassword(&buf[0], 500, 1);
        return buf;
      },
      std::string(520, 'p'));
  ASSERT_TRUE(run.finished) << "drawn: " << run.drawn;
  EXPECT_EQ(run.drawn, "Password:\r\n");
  ASSERT_EQ(run.result.size(), 501u);
  EXPECT_EQ(run.result.substr(0, 499), std::string(499, 'p'));
  EXPECT_EQ(run.result[499], '\0');
  EXPECT_EQ(run.result[500], 'G');
}

TEST(ReadNoEcho, WithoutATerminalEndsAsAtEndOfInput) {
  int out_pipe[2];
  ASSERT_EQ(pipe(out_pipe), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A new session has no controlling terminal.
    setsid();
    dup2(out_pipe[1], 1);
    close(out_pipe[1]);
    close(out_pipe[0]);
    char buf[11];
    memset(buf, 'G', sizeof buf);
    readNoEcho(buf, 10);
    fflush(stdout);
    // Stored: nothing; the terminator first, the rest untouched.
    bool ok = buf[0] == '\0' && buf[1] == 'G';
    _exit(ok ? 0 : 1);
  }
  close(out_pipe[1]);
  std::string out;
  const long deadline = now_ms() + WAIT_LIMIT_MS;
  while (now_ms() < deadline) {
    struct pollfd p = {out_pipe[0], POLLIN, 0};
    if (poll(&p, 1, (int)(deadline - now_ms())) <= 0) break;
    char buf[256];
    ssize_t got = read(out_pipe[0], buf, sizeof buf);
    if (got <= 0) break;
    out.append(buf, (size_t)got);
  }
  close(out_pipe[0]);
  int status = 0;
  pid_t reaped = 0;
  while ((reaped = waitpid(pid, &status, WNOHANG)) == 0 &&
         now_ms() < deadline) {
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
  if (reaped != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the read did not end without a terminal";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The line end still goes out, on standard output.
  EXPECT_EQ(out, "\r\n");
}

}  // namespace
