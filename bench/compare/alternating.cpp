/*
 * Times two callables in alternating rounds and reduces the per-round time ratios to a median,
 * quartiles and extremes, then prints them for people and for scripts. Each side's batch size is
 * found once, before the rounds, by batch_size; every round then times one batch of each side and
 * divides per-operation times, so the two batch counts may differ without skewing the ratio.
 * summarise_ratios is also called directly by callers that time their own rounds, so both paths
 * report the same statistics. parse_comparison_options strips its two options out of argv before
 * the program reads the rest.
 */
#include "bench/compare/alternating.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>

namespace bench {
namespace {

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds for count operations.
double time_batch(const std::function<void()>& operation, long count) {
  const double start = now_seconds();
  for (long i = 0; i < count; ++i) operation();
  return now_seconds() - start;
}

// Operations that take about target seconds, found by doubling from one;
// the calibration runs also warm caches and the branch predictor.
long batch_size(const std::function<void()>& operation, double target) {
  long count = 1;
  for (;;) {
    const double seconds = time_batch(operation, count);
    // Doubling stops once a batch lasts a quarter of the target, and the rate measured there is
    // scaled up. Example: target 0.05 s and 1 ms per operation: counts 1, 2, 4, 8 fall short, 16
    // takes 16 ms (at least 12.5 ms), so each is 0.001 and wanted is 50. The 1<<30 cap ends the
    // doubling for operations too fast to register, and each == 0 falls back to the current count.
    if (seconds >= target / 4 || count >= (1L << 30)) {
      const double each = seconds / static_cast<double>(count);
      const long wanted = each > 0 ? static_cast<long>(target / each) : count;
      return std::max(1L, wanted);
    }
    count *= 2;
  }
}

// The value at fraction q of the sorted values, interpolated.
double quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  // Linear interpolation between neighbours: with 31 values and q = 0.25, at is 7.5, so the result
  // lies midway between sorted[7] and sorted[8]. With one value, high is clamped to index 0.
  const double at = q * static_cast<double>(sorted.size() - 1);
  const size_t low = static_cast<size_t>(at);
  const size_t high = std::min(low + 1, sorted.size() - 1);
  return sorted[low] + (sorted[high] - sorted[low]) * (at - static_cast<double>(low));
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return quantile(values, 0.5);
}

}  // namespace

void summarise_ratios(std::vector<double> ratios, comparison_result* result) {
  std::sort(ratios.begin(), ratios.end());
  // With no ratios every field becomes 0, because quantile returns 0 on empty input and min and
  // max are guarded.
  result->rounds = static_cast<int>(ratios.size());
  result->ratio = quantile(ratios, 0.5);
  result->ratio_q1 = quantile(ratios, 0.25);
  result->ratio_q3 = quantile(ratios, 0.75);
  result->ratio_min = ratios.empty() ? 0 : ratios.front();
  result->ratio_max = ratios.empty() ? 0 : ratios.back();
}

comparison_result compare_alternating(const std::string& name, ratio_kind kind,
                                      const std::function<void()>& ours,
                                      const std::function<void()>& peer,
                                      const comparison_options& options) {
  const long ours_count = batch_size(ours, options.batch_seconds);
  const long peer_count = batch_size(peer, options.batch_seconds);
  std::vector<double> ours_times, peer_times, ratios;
  for (int round = 0; round < options.rounds; ++round) {
    double ours_seconds, peer_seconds;
    // Who goes first changes every round, so that neither side always runs
    // on the caches or the clock speed the other left behind.
    if (round % 2 == 0) {
      ours_seconds = time_batch(ours, ours_count);
      peer_seconds = time_batch(peer, peer_count);
    } else {
      peer_seconds = time_batch(peer, peer_count);
      ours_seconds = time_batch(ours, ours_count);
    }
    const double ours_each = ours_seconds / static_cast<double>(ours_count);
    const double peer_each = peer_seconds / static_cast<double>(peer_count);
    ours_times.push_back(ours_each);
    peer_times.push_back(peer_each);
    // Example for speed: ours 2 ms and peer 3 ms per operation give 1.5.
    ratios.push_back(kind == ratio_kind::speed ? peer_each / ours_each
                                               : ours_each / peer_each);
  }
  comparison_result result;
  result.name = name;
  result.kind = kind;
  // These are medians of each side's times taken separately, so ratio need not equal peer_seconds
  // / ours_seconds.
  result.ours_seconds = median_of(ours_times);
  result.peer_seconds = median_of(peer_times);
  summarise_ratios(ratios, &result);
  return result;
}

namespace {

// "1.2" from ">=1.2"; whether the median meets the goal.
bool goal_met(const std::string& goal, double ratio) {
  // A goal shorter than three characters, or one not starting with ">=" or "<=", counts as met;
  // ">=1.2" compares the median ratio against 1.2.
  if (goal.size() < 3) return true;
  const double bound = strtod(goal.c_str() + 2, nullptr);
  if (goal.compare(0, 2, ">=") == 0) return ratio >= bound;
  if (goal.compare(0, 2, "<=") == 0) return ratio <= bound;
  return true;
}

// A time in the unit that reads best.
void format_time(double seconds, char* out, size_t size) {
  if (seconds >= 1) {
    snprintf(out, size, "%.3f s", seconds);
  } else if (seconds >= 1e-3) {
    snprintf(out, size, "%.3f ms", seconds * 1e3);
  } else if (seconds >= 1e-6) {
    snprintf(out, size, "%.2f us", seconds * 1e6);
  } else {
    snprintf(out, size, "%.1f ns", seconds * 1e9);
  }
}

}  // namespace

void print_result(const comparison_result& r, const std::string& goal,
                  double bytes) {
  char ours[32], peer[32];
  format_time(r.ours_seconds, ours, sizeof ours);
  format_time(r.peer_seconds, peer, sizeof peer);
  const char* verdict =
      goal.empty() ? "" : (goal_met(goal, r.ratio) ? "  met" : "  NOT MET");
  printf("%-40s ours %10s  peer %10s  %s ratio %.2f (quartiles %.2f-%.2f, "
         "%d rounds)  goal %s%s\n",
         r.name.c_str(), ours, peer,
         r.kind == ratio_kind::speed ? "speed" : "time", r.ratio, r.ratio_q1,
         r.ratio_q3, r.rounds, goal.empty() ? "-" : goal.c_str(), verdict);
  // Median seconds per operation turn into MB/s in decimal megabytes: 1 MiB per operation in 1 ms
  // gives about 1049 MB/s.
  if (bytes > 0) {
    printf("%-40s ours %7.0f MB/s  peer %7.0f MB/s\n", "",
           bytes / r.ours_seconds / 1e6, bytes / r.peer_seconds / 1e6);
  }
  if (r.ours_peak_kib > 0 || r.peer_peak_kib > 0) {
    printf("%-40s peak memory ours %ld KiB  peer %ld KiB; CPU ours %.3f ms  "
           "peer %.3f ms\n",
           "", r.ours_peak_kib, r.peer_peak_kib, r.ours_cpu_seconds * 1e3,
           r.peer_cpu_seconds * 1e3);
  }
  printf("result\tname=%s\tkind=%s\tours_s=%.9g\tpeer_s=%.9g\tratio=%.4f\t"
         "q1=%.4f\tq3=%.4f\tmin=%.4f\tmax=%.4f\trounds=%d\tgoal=%s\tbytes=%.0f\t"
         "ours_peak_kib=%ld\tpeer_peak_kib=%ld\tours_cpu_s=%.9g\t"
         "peer_cpu_s=%.9g\n",
         r.name.c_str(), r.kind == ratio_kind::speed ? "speed" : "time",
         r.ours_seconds, r.peer_seconds, r.ratio, r.ratio_q1, r.ratio_q3,
         r.ratio_min, r.ratio_max, r.rounds, goal.empty() ? "-" : goal.c_str(),
         bytes, r.ours_peak_kib, r.peer_peak_kib, r.ours_cpu_seconds,
         r.peer_cpu_seconds);
  // Flushing sends each row to a piped reader as soon as it is printed instead of when the buffer
  // fills.
  fflush(stdout);
}

comparison_options parse_comparison_options(int* argc, char** argv) {
  comparison_options options;
  // Starting at 1 keeps argv[0]; arguments that are not recognised are moved down in order over
  // the removed ones.
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (strncmp(argv[i], "--rounds=", 9) == 0) {
      // Zero, negative or unparsable values become 1 round; batch_seconds is held to at least 1e-4
      // the same way.
      options.rounds = std::max(1, atoi(argv[i] + 9));
    } else if (strncmp(argv[i], "--batch_seconds=", 16) == 0) {
      options.batch_seconds = std::max(1e-4, strtod(argv[i] + 16, nullptr));
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  // Keeps the shortened argv null-terminated, as main's argv is.
  argv[kept] = nullptr;
  return options;
}

}  // namespace bench
