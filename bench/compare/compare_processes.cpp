// Whole-process comparison of two commands in alternating rounds: each
// round starts one batch of our command and one of the peer's (the order
// swapping every round), and reports the median of the per-round time
// ratios with its spread, the peak resident memory of each side and the CPU
// time each spends per run. The commands run directly (no shell), with
// their output going to /dev/null; every run must exit with status 0, else
// the comparison stops, since the time of a failing command means nothing.
//
//   compare_processes --name=NAME [--goal=<=1.10] [--kind=time|speed]
//       [--rounds=N] [--batch=K] [--bytes=N]
//       [--ours_stdin=FILE] [--peer_stdin=FILE]
//       [--ours_remove=PATH] [--peer_remove=PATH] [--cpu_row=NAME]
//       -- OURS ARGS... -- PEER ARGS...
//
// --bytes: bytes one run handles, for MB/s beside the times. --*_remove:
// a file removed before each run of that side, untimed (a cache, so that
// every run is a first run). --cpu_row: a second row from the same runs,
// its ratios taken from the CPU time of the two processes instead of the
// wall time (what the client itself spends per byte, whatever the other end
// of its socket does). The default batch is sized to about 0.2 s.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/compare/alternating.h"

extern char** environ;

namespace {

struct side {
  std::vector<char*> argv;
  std::string stdin_path = "/dev/null";
  std::string remove_path;
  long peak_kib = 0;
  std::vector<double> times, cpu_times;
};

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

[[noreturn]] void fail(const char* what, const char* detail) {
  fprintf(stderr, "compare_processes: %s%s%s\n", what, detail ? ": " : "",
          detail ? detail : "");
  exit(2);
}

// Runs the side's command once; returns its wall time and adds its CPU
// time to *cpu.
double run_once(side* s, double* cpu) {
  if (!s->remove_path.empty() && unlink(s->remove_path.c_str()) != 0 &&
      errno != ENOENT) {
    fail("cannot remove", s->remove_path.c_str());
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, s->stdin_path.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const double start = now_seconds();
  pid_t pid;
  const int error = posix_spawn(&pid, s->argv[0], &actions, nullptr,
                                s->argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) fail(strerror(error), s->argv[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) fail("wait4", strerror(errno));
  const double elapsed = now_seconds() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    char detail[64];
    snprintf(detail, sizeof detail, "%s (wait status 0x%x)", s->argv[0],
             status);
    fail("a run failed", detail);
  }
  *cpu += seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  return elapsed;
}

// The peak resident memory of one run of the side's command, in KiB: its
// VmHWM read at its exit stop under ptrace. The wait's ru_maxrss cannot
// say it: exec records the old address space's peak there, which for a
// spawned child is this program's own. Untimed, outside the rounds.
long peak_of_one_run(side* s) {
  if (!s->remove_path.empty()) unlink(s->remove_path.c_str());
  const pid_t pid = fork();
  if (pid < 0) fail("fork", strerror(errno));
  if (pid == 0) {
    const int in = open(s->stdin_path.c_str(), O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(s->argv[0], s->argv.data());
    _exit(127);
  }
  long peak = 0;
  int status;
  // The stop after exec, then the stop at exit.
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    fail("ptrace: no stop after exec", s->argv[0]);
  }
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, (void*)PTRACE_O_TRACEEXIT);
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  for (;;) {
    if (waitpid(pid, &status, 0) != pid) fail("waitpid", strerror(errno));
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    int signal_to_pass = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      char path[64], line[256];
      snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
      if (FILE* f = fopen(path, "r")) {
        while (fgets(line, sizeof line, f)) {
          if (strncmp(line, "VmHWM:", 6) == 0) peak = atol(line + 6);
        }
        fclose(f);
      }
    } else if (WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP) {
      signal_to_pass = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, (void*)(long)signal_to_pass);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("a run failed under ptrace", s->argv[0]);
  }
  return peak;
}

void run_batch(side* s, long count) {
  double wall = 0, cpu = 0;
  for (long i = 0; i < count; ++i) wall += run_once(s, &cpu);
  s->times.push_back(wall / static_cast<double>(count));
  s->cpu_times.push_back(cpu / static_cast<double>(count));
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const char* value_of(const char* arg, const char* option) {
  const size_t n = strlen(option);
  return strncmp(arg, option, n) == 0 ? arg + n : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = "processes", goal, cpu_row;
  bench::ratio_kind kind = bench::ratio_kind::time;
  int rounds = 31;
  long batch = 0;
  double bytes = 0;
  side ours, peer;
  int i = 1;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    const char* a = argv[i];
    const char* v;
    if ((v = value_of(a, "--name="))) {
      name = v;
    } else if ((v = value_of(a, "--goal="))) {
      goal = v;
    } else if ((v = value_of(a, "--kind="))) {
      kind = strcmp(v, "speed") == 0 ? bench::ratio_kind::speed
                                     : bench::ratio_kind::time;
    } else if ((v = value_of(a, "--rounds="))) {
      rounds = std::max(1, atoi(v));
    } else if ((v = value_of(a, "--batch="))) {
      batch = std::max(1L, atol(v));
    } else if ((v = value_of(a, "--bytes="))) {
      bytes = strtod(v, nullptr);
    } else if ((v = value_of(a, "--cpu_row="))) {
      cpu_row = v;
    } else if ((v = value_of(a, "--ours_stdin="))) {
      ours.stdin_path = v;
    } else if ((v = value_of(a, "--peer_stdin="))) {
      peer.stdin_path = v;
    } else if ((v = value_of(a, "--ours_remove="))) {
      ours.remove_path = v;
    } else if ((v = value_of(a, "--peer_remove="))) {
      peer.remove_path = v;
    } else {
      fail("unknown option", a);
    }
  }
  for (++i; i < argc && strcmp(argv[i], "--") != 0; ++i)
    ours.argv.push_back(argv[i]);
  for (++i; i < argc; ++i) peer.argv.push_back(argv[i]);
  if (ours.argv.empty() || peer.argv.empty()) {
    fail("usage: compare_processes [options] -- OURS... -- PEER...", nullptr);
  }
  ours.argv.push_back(nullptr);
  peer.argv.push_back(nullptr);

  // Warm-up runs (also the check that both commands work), then the batch
  // size: the one for the slower side making about 0.2 s, so that both
  // sides run as often.
  double cpu = 0;
  double slower = 0;
  for (int warm = 0; warm < 3; ++warm) {
    slower = std::max(slower, std::max(run_once(&ours, &cpu),
                                       run_once(&peer, &cpu)));
  }
  if (batch == 0) batch = std::max(1L, static_cast<long>(0.2 / slower));
  for (int run = 0; run < 3; ++run) {
    ours.peak_kib = std::max(ours.peak_kib, peak_of_one_run(&ours));
    peer.peak_kib = std::max(peer.peak_kib, peak_of_one_run(&peer));
  }

  std::vector<double> ratios, cpu_ratios;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      run_batch(&ours, batch);
      run_batch(&peer, batch);
    } else {
      run_batch(&peer, batch);
      run_batch(&ours, batch);
    }
    const double a = ours.times.back(), b = peer.times.back();
    ratios.push_back(kind == bench::ratio_kind::time ? a / b : b / a);
    const double c = ours.cpu_times.back(), d = peer.cpu_times.back();
    cpu_ratios.push_back(kind == bench::ratio_kind::time ? c / d : d / c);
  }
  bench::comparison_result result;
  result.name = name;
  result.kind = kind;
  result.ours_seconds = median_of(ours.times);
  result.peer_seconds = median_of(peer.times);
  result.ours_cpu_seconds = median_of(ours.cpu_times);
  result.peer_cpu_seconds = median_of(peer.cpu_times);
  result.ours_peak_kib = ours.peak_kib;
  result.peer_peak_kib = peer.peak_kib;
  bench::summarise_ratios(ratios, &result);
  bench::print_result(result, goal, bytes);
  if (!cpu_row.empty()) {
    result.name = cpu_row;
    result.ours_seconds = result.ours_cpu_seconds;
    result.peer_seconds = result.peer_cpu_seconds;
    bench::summarise_ratios(cpu_ratios, &result);
    bench::print_result(result, goal, bytes);
  }
  return 0;
}
