// stress_run: runs one program for a stress script and says exactly how it
// ended, which a shell cannot: a status byte of 0x8B and death by SIGSEGV
// both read as 139 there.
//
//   stress_run [--as BYTES] --timeout-ms MS --in FILE --out FILE --err FILE
//              -- PROGRAM [ARG...]
//
// The program runs in a session of its own (so it has no controlling
// terminal and cannot wait for keys from the one the script was started
// from), with its address space limited to BYTES when given. Prints one line:
//   exit <status> <max RSS in KiB>
//   signal <number> <max RSS in KiB>
//   timeout <max RSS in KiB>      (killed, with its process group, at MS)
// and exits 0 (a child that cannot set itself up or start the program ends
// with status 127); exits 2 on a usage or system error of its own.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

int usage() {
  fprintf(stderr,
          "usage: stress_run [--as BYTES] --timeout-ms MS --in FILE --out FILE "
          "--err FILE -- PROGRAM [ARG...]\n");
  return 2;
}

long long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// In the child: the streams, the session and the limit, then the program.
[[noreturn]] void start(char** argv, const char* in, const char* out,
                        const char* err, long long as_bytes) {
  int fds[3] = {open(in, O_RDONLY),
                open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644),
                open(err, O_WRONLY | O_CREAT | O_TRUNC, 0644)};
  for (int i = 0; i < 3; ++i) {
    if (fds[i] < 0 || dup2(fds[i], i) < 0) _exit(127);
    close(fds[i]);
  }
  if (setsid() < 0) _exit(127);
  if (as_bytes > 0) {
    rlimit limit = {(rlim_t)as_bytes, (rlim_t)as_bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
  }
  execv(argv[0], argv);
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  long long as_bytes = 0, timeout_ms = 0;
  const char *in = nullptr, *out = nullptr, *err = nullptr;
  int i = 1;
  for (; i + 1 < argc && strcmp(argv[i], "--") != 0; i += 2) {
    if (strcmp(argv[i], "--as") == 0) {
      as_bytes = atoll(argv[i + 1]);
    } else if (strcmp(argv[i], "--timeout-ms") == 0) {
      timeout_ms = atoll(argv[i + 1]);
    } else if (strcmp(argv[i], "--in") == 0) {
      in = argv[i + 1];
    } else if (strcmp(argv[i], "--out") == 0) {
      out = argv[i + 1];
    } else if (strcmp(argv[i], "--err") == 0) {
      err = argv[i + 1];
    } else {
      return usage();
    }
  }
  if (i + 1 >= argc || strcmp(argv[i], "--") != 0 || timeout_ms <= 0 || !in ||
      !out || !err || access(argv[i + 1], X_OK) != 0) {
    return usage();
  }
  pid_t pid = fork();
  if (pid < 0) {
    perror("stress_run: fork");
    return 2;
  }
  if (pid == 0) start(argv + i + 1, in, out, err, as_bytes);

  long long deadline = now_ms() + timeout_ms;
  int status = 0;
  rusage usage_of_child = {};
  bool timed_out = false;
  for (;;) {
    pid_t done = wait4(pid, &status, WNOHANG, &usage_of_child);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      perror("stress_run: wait4");
      return 2;
    }
    if (!timed_out && now_ms() >= deadline) {
      // The session leader's group: whatever it started goes with it.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      timed_out = true;
    }
    timespec pause = {0, 2 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  if (timed_out) {
    printf("timeout %ld\n", usage_of_child.ru_maxrss);
  } else if (WIFSIGNALED(status)) {
    printf("signal %d %ld\n", WTERMSIG(status), usage_of_child.ru_maxrss);
  } else {
    printf("exit %d %ld\n", WEXITSTATUS(status), usage_of_child.ru_maxrss);
  }
  return 0;
}
