// Properties::load beside java.util.Properties.load on a message catalog of
// about 5 MB: 10^5 entries whose values hold \uXXXX escapes, \n, \t and
// continuation lines, the same bytes on every run. Loaded from memory and
// from a file, into tables of both widths; each load builds a new table and
// destroys it, as nlsprint does once per run.
//
// The two sides take turns: one JVM (bench/PropertiesLoadBench.java) lives
// for the whole run and is warmed up first, so that its loads run compiled
// code; in every round ours loads the catalog a batch of times in this
// process and the JVM the same number of times, timed by itself, the order
// swapping every round. The ratio of a round is Java's time per load over
// ours; each row reports the median of the rounds' ratios with quartiles.
//
//   build/release/bin/props_bench [--rounds=N] [--batch_seconds=S]
//       [--catalog=<file>]
//
// --catalog loads that file instead of the built-in catalog. java must be
// on PATH. Never a test: it reports, it does not judge.
#include <errno.h>
#include <math.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/compare/alternating.h"
#include "common/props/properties.h"

extern char** environ;

namespace {

constexpr int ENTRIES = 100000;

// A fixed linear congruential generator: the same catalog on every run.
struct Lcg {
  uint32_t state = 20240611;
  uint32_t next(uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  }
};

const char* const COMPONENTS[] = {"NLS", "CLI", "SRV", "NET", "DBA", "SEC"};

const char* const WORDS[] = {
    "the",     "server",  "connection", "failed",   "file",     "cannot",
    "be",      "opened",  "user",       "password", "is",       "not",
    "valid",   "command", "completed",  "with",     "errors",   "retry",
    "later",   "access",  "denied",     "for",      "resource", "on",
    "host",    "port",    "timeout",    "after",    "seconds",  "value",
    "missing", "option",  "unknown",    "request",  "of",       "a",
    "to",      "in",      "and",        "directory"};

// Latin-1 letters of translated texts, written as escapes as catalogs hold
// them.
const char* const ESCAPED_LETTERS[] = {"\\u00e9", "\\u00e8", "\\u00fc",
                                       "\\u00f6", "\\u00e4", "\\u00df",
                                       "\\u00E7", "\\u00C9", "\\u00f1"};
// Ideographs and kana, as in a Japanese or Chinese catalog.
const char* const ESCAPED_IDEOGRAPHS[] = {"\\u65E5", "\\u672C", "\\u8A9E",
                                          "\\u30B5", "\\u30FC", "\\u30D0",
                                          "\\u63A5", "\\u7D9A", "\\u5931"};

template <typename T, size_t N>
const T& pick(Lcg& lcg, const T (&pool)[N]) {
  return pool[lcg.next(N)];
}

std::string make_catalog() {
  Lcg lcg;
  std::string out;
  out.reserve(5500000);
  out += "# Message catalog for the load benchmark\n";
  char key[32];
  for (int i = 0; i < ENTRIES; ++i) {
    if (i % 1000 == 0) {
      out += "\n# Messages ";
      out += std::to_string(i);
      out += " and following\n";
    }
    snprintf(key, sizeof key, "QAF%s%05d", pick(lcg, COMPONENTS), i);
    out += key;
    out += lcg.next(8) == 0 ? " = " : "=";
    const bool ideographic = lcg.next(6) == 0;
    const uint32_t words = 2 + lcg.next(5);
    for (uint32_t w = 0; w < words; ++w) {
      if (w > 0) {
        const uint32_t gap = lcg.next(30);
        if (gap == 0) {
          out += "\\n";
        } else if (gap == 1) {
          out += "\\t";
        } else if (gap <= 3) {
          out += " \\\n    ";  // continuation line
        } else {
          out += ' ';
        }
      }
      if (ideographic) {
        for (uint32_t n = 2 + lcg.next(3); n > 0; --n) {
          out += pick(lcg, ESCAPED_IDEOGRAPHS);
        }
      } else {
        std::string word = pick(lcg, WORDS);
        if (lcg.next(4) == 0) {  // a letter becomes an accented one
          word.replace(lcg.next(static_cast<uint32_t>(word.size())), 1,
                       pick(lcg, ESCAPED_LETTERS));
        }
        out += word;
      }
    }
    out += lcg.next(4) == 0 ? ".\\n" : ".";
    out += '\n';
  }
  return out;
}

[[noreturn]] void fail(const std::string& message) {
  fprintf(stderr, "props_bench: %s\n", message.c_str());
  exit(1);
}

bool read_file(const std::string& path, std::string* bytes) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes->append(chunk, n);
  const bool ok = ferror(f) == 0;
  fclose(f);
  return ok;
}

bool write_file(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// The catalog's bytes and a file that holds them: the built-in catalog in a
// temporary file of its own, removed at the end, or the file given.
struct Catalog {
  std::string bytes;
  std::string path;
  bool own_file = false;

  explicit Catalog(const std::string& given) {
    if (!given.empty()) {
      path = given;
      if (!read_file(path, &bytes)) fail("cannot read " + path);
      return;
    }
    bytes = make_catalog();
    const char* tmp = getenv("TMPDIR");
    path = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") +
           "/props-bench-XXXXXX";
    const int fd = mkstemp(&path[0]);
    if (fd < 0) fail("cannot make a temporary file");
    close(fd);
    own_file = true;
    if (!write_file(path, bytes)) {
      unlink(path.c_str());
      fail("cannot write " + path);
    }
  }
  ~Catalog() {
    if (own_file) unlink(path.c_str());
  }
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;
};

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Our side: count loads, each into a new table; returns the seconds they
// took and leaves the last table's entry count in *entries.
template <typename WideChar>
double ours(const Catalog& catalog, bool from_file, long count,
            int32_t* entries) {
  const auto* bytes =
      reinterpret_cast<const unsigned char*>(catalog.bytes.data());
  const int32_t size = static_cast<int32_t>(catalog.bytes.size());
  const double start = now_seconds();
  for (long i = 0; i < count; ++i) {
    Properties<WideChar> table;
    if (from_file) {
      FILE* f = fopen(catalog.path.c_str(), "rb");
      if (f == nullptr) fail("cannot open " + catalog.path);
      table.load(f);
      fclose(f);
    } else {
      table.load(bytes, size);
    }
    *entries = table.count();
  }
  return now_seconds() - start;
}

// The full path of program in a directory of PATH, or empty.
std::string find_on_path(const char* program) {
  const char* path = getenv("PATH");
  const std::string dirs = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The peer's side: the JVM child, spoken to over two pipes.
class JavaPeer {
 public:
  JavaPeer(const std::string& java, const std::string& catalog_path) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) fail("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) {
      posix_spawn_file_actions_addclose(&actions, fd);
    }
    std::vector<std::string> words = {java, PROPS_BENCH_JAVA_SOURCE,
                                      catalog_path};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    const int error = posix_spawn(&pid_, java.c_str(), &actions, nullptr,
                                  argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) fail("cannot start " + java + ": " + strerror(error));
    close(to_child[0]);
    close(from_child[1]);
    commands_ = fdopen(to_child[1], "w");
    answers_ = fdopen(from_child[0], "r");
    if (commands_ == nullptr || answers_ == nullptr) fail("fdopen failed");
  }

  ~JavaPeer() {
    fclose(commands_);  // the end of its stdin ends the JVM
    fclose(answers_);
    int status;
    waitpid(pid_, &status, 0);
  }

  JavaPeer(const JavaPeer&) = delete;
  JavaPeer& operator=(const JavaPeer&) = delete;

  // count loads from memory or from the file; the seconds they took by the
  // JVM's clock, and the last table's entry count in *entries.
  double run(bool from_file, long count, int32_t* entries) {
    fprintf(commands_, "%s %ld\n", from_file ? "file" : "memory", count);
    fflush(commands_);
    long long nanoseconds = 0;
    long long size = 0;
    if (fscanf(answers_, "%lld %lld", &nanoseconds, &size) != 2) {
      fail("no answer from the JVM (see its error output above)");
    }
    *entries = static_cast<int32_t>(size);
    return static_cast<double>(nanoseconds) * 1e-9;
  }

 private:
  pid_t pid_ = 0;
  FILE* commands_ = nullptr;
  FILE* answers_ = nullptr;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Loads of each source the JVM makes before the rounds, so that they run
// compiled code and its heap has settled.
constexpr long JAVA_WARM_UP_LOADS = 100;

// One row: rounds of a batch of ours and a batch of Java's, alternating.
template <typename WideChar>
void row(const char* name, const Catalog& catalog, bool from_file,
         JavaPeer* java, const bench::comparison_options& options) {
  int32_t ours_entries = 0, java_entries = 0;
  // A few untimed loads warm ours; the fastest of them sizes the batch.
  double each = 1e9;
  for (int i = 0; i < 3; ++i) {
    each = std::min(each, ours<WideChar>(catalog, from_file, 1, &ours_entries));
  }
  const long count =
      std::max(1L, lround(options.batch_seconds / std::max(each, 1e-9)));
  std::vector<double> ours_times, java_times, ratios;
  for (int round = 0; round < options.rounds; ++round) {
    double ours_seconds, java_seconds;
    if (round % 2 == 0) {
      ours_seconds = ours<WideChar>(catalog, from_file, count, &ours_entries);
      java_seconds = java->run(from_file, count, &java_entries);
    } else {
      java_seconds = java->run(from_file, count, &java_entries);
      ours_seconds = ours<WideChar>(catalog, from_file, count, &ours_entries);
    }
    if (ours_entries != java_entries) {
      fail(std::string(name) + ": ours loaded " + std::to_string(ours_entries) +
           " entries, Java " + std::to_string(java_entries));
    }
    ours_times.push_back(ours_seconds / static_cast<double>(count));
    java_times.push_back(java_seconds / static_cast<double>(count));
    ratios.push_back(java_seconds / ours_seconds);
  }
  bench::comparison_result result;
  result.name = name;
  result.kind = bench::ratio_kind::speed;
  result.ours_seconds = median(ours_times);
  result.peer_seconds = median(java_times);
  bench::summarise_ratios(ratios, &result);
  bench::print_result(result, ">=2.0",
                      static_cast<double>(catalog.bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const bench::comparison_options options =
      bench::parse_comparison_options(&argc, argv);
  std::string catalog_path;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--catalog=", 10) == 0) {
      catalog_path = argv[i] + 10;
    } else {
      fail(std::string("unknown argument ") + argv[i] +
           " (--rounds=N --batch_seconds=S --catalog=FILE)");
    }
  }
  const std::string java = find_on_path("java");
  if (java.empty()) {
    fail(
        "no java on PATH: the peer is java.util.Properties "
        "(Debian: openjdk-17-jre-headless, scripts/setup.sh bench)");
  }
  const Catalog catalog(catalog_path);
  JavaPeer peer(java, catalog.path);
  int32_t entries = 0;
  peer.run(false, JAVA_WARM_UP_LOADS, &entries);
  peer.run(true, JAVA_WARM_UP_LOADS, &entries);
  fprintf(stderr, "catalog: %zu bytes, %d entries, in %s\n",
          catalog.bytes.size(), static_cast<int>(entries),
          catalog.path.c_str());

  row<char16_t>("props_load_memory_16bit", catalog, false, &peer, options);
  row<wchar_t>("props_load_memory_32bit", catalog, false, &peer, options);
  row<char16_t>("props_load_file_16bit", catalog, true, &peer, options);
  row<wchar_t>("props_load_file_32bit", catalog, true, &peer, options);
  return 0;
}
