// Comparing two implementations on a noisy machine. Timing each side in its
// own stretch of time lets the machine's mood of the moment decide the
// ratio; here the two sides take turns (ours, peer, then peer, ours, ...),
// each round times one batch of each, and the result is the median of the
// per-round ratios with its spread. A slow moment then spoils one round, not
// one side.
#ifndef BENCH_COMPARE_ALTERNATING_H_
#define BENCH_COMPARE_ALTERNATING_H_

#include <functional>
#include <string>
#include <vector>

namespace bench {

// Which way a ratio points, and so which way its goal does.
enum class ratio_kind {
  speed,  // peer's time / our time: above 1 means ours is faster
  time,   // our time / peer's time: below 1 means ours is faster
};

struct comparison_options {
  int rounds = 31;
  // How long one side's batch should take; the batch size is found once,
  // before the rounds, from a few calibration runs.
  double batch_seconds = 0.05;
};

struct comparison_result {
  std::string name;
  ratio_kind kind = ratio_kind::speed;
  double ours_seconds = 0;  // median time of one operation
  double peer_seconds = 0;
  double ratio = 0;  // median of the per-round ratios
  double ratio_q1 = 0, ratio_q3 = 0;  // their quartiles: the spread
  double ratio_min = 0, ratio_max = 0;
  int rounds = 0;
  // Peak resident memory of each side in KiB, for whole-process
  // comparisons; 0 when not measured.
  long ours_peak_kib = 0, peer_peak_kib = 0;
  // Median CPU time of one operation (user + system), for whole-process
  // comparisons; 0 when not measured.
  double ours_cpu_seconds = 0, peer_cpu_seconds = 0;
};

// Runs ours() and peer() in alternating rounds; each call is one operation.
comparison_result compare_alternating(const std::string& name, ratio_kind kind,
                                      const std::function<void()>& ours,
                                      const std::function<void()>& peer,
                                      const comparison_options& options = {});

// Median and quartiles of per-round ratios, exposed for the process
// comparison, which times its rounds itself.
void summarise_ratios(std::vector<double> ratios, comparison_result* result);

// Prints the result for people (one line) and for bench/run_all.sh (one
// line starting "result\t" with key=value fields). goal is the goal as
// written in the table, such as ">=1.2" or "<=1.10"; empty for none. bytes,
// when not 0, is how many bytes one operation handles, reported as MB/s.
void print_result(const comparison_result& result, const std::string& goal,
                  double bytes = 0);

// Parses "--rounds=N" and "--batch_seconds=S" out of argv (removing them);
// a program passes the rest to its own option handling.
comparison_options parse_comparison_options(int* argc, char** argv);

}  // namespace bench

#endif  // BENCH_COMPARE_ALTERNATING_H_
