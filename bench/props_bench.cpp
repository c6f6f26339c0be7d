// Throughput of Properties::load on a message catalog of about 5 MB: 10^5
// entries whose values hold \uXXXX escapes, \n, \t and continuation lines,
// the same bytes on every run. Loaded from memory and from a file, into
// tables of both widths; each round builds a new table and destroys it, as
// nlsprint does once per run. Bytes per second count catalog bytes. Never a
// test: it reports, it does not judge. bench/props_bench.sh runs it beside
// java.util.Properties.load on the same file.
//
//   build/release/bin/props_bench [--catalog=<file>] [benchmark flags]
//   build/release/bin/props_bench --write_catalog=<file>
//
// --catalog loads that file instead of the built-in catalog; --write_catalog
// writes the built-in catalog and exits.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <benchmark/benchmark.h>

#include "common/props/properties.h"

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

struct Catalog {
  std::string bytes;
  std::string path;  // a file holding the bytes
  bool own_file = false;
  std::string error;

  ~Catalog() {
    if (own_file) unlink(path.c_str());
  }
};

std::string g_catalog_path;  // --catalog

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

Catalog& catalog() {
  static Catalog c;
  static bool made = false;
  if (made) return c;
  made = true;
  if (!g_catalog_path.empty()) {
    c.path = g_catalog_path;
    if (!read_file(c.path, &c.bytes)) c.error = "cannot read " + c.path;
    return c;
  }
  c.bytes = make_catalog();
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") +
                        "/props-bench-XXXXXX";
  const int fd = mkstemp(&pattern[0]);
  if (fd < 0) {
    c.error = "cannot make a temporary file";
    return c;
  }
  close(fd);
  c.path = pattern;
  c.own_file = true;
  if (!write_file(c.path, c.bytes)) c.error = "cannot write " + c.path;
  return c;
}

template <typename WideChar>
void load_memory(benchmark::State& state) {
  const Catalog& c = catalog();
  if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
  const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
  const int32_t size = static_cast<int32_t>(c.bytes.size());
  int32_t entries = 0;
  for (auto _ : state) {
    Properties<WideChar> table;
    table.load(bytes, size);
    entries = table.count();
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(c.bytes.size()));
  state.counters["entries"] = entries;
}

template <typename WideChar>
void load_file(benchmark::State& state) {
  const Catalog& c = catalog();
  if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
  int32_t entries = 0;
  for (auto _ : state) {
    Properties<WideChar> table;
    FILE* f = fopen(c.path.c_str(), "rb");
    if (f == nullptr) return state.SkipWithError("cannot open the catalog");
    table.load(f);
    fclose(f);
    entries = table.count();
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(c.bytes.size()));
  state.counters["entries"] = entries;
}

// Takes --catalog=<file> and --write_catalog=<file> out of argv. Returns -1
// to go on, or the exit status.
int own_flags(int* argc, char** argv) {
  int kept = 1;
  std::string write_path;
  for (int i = 1; i < *argc; ++i) {
    if (strncmp(argv[i], "--catalog=", 10) == 0) {
      g_catalog_path = argv[i] + 10;
    } else if (strncmp(argv[i], "--write_catalog=", 16) == 0) {
      write_path = argv[i] + 16;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  if (write_path.empty()) return -1;
  const std::string bytes = make_catalog();
  if (!write_file(write_path, bytes)) {
    fprintf(stderr, "props_bench: cannot write %s\n", write_path.c_str());
    return 1;
  }
  fprintf(stderr, "props_bench: wrote %zu bytes, %d entries to %s\n",
          bytes.size(), ENTRIES, write_path.c_str());
  return 0;
}

}  // namespace

BENCHMARK_TEMPLATE(load_memory, char16_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(load_memory, wchar_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(load_file, char16_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(load_file, wchar_t)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  const int status = own_flags(&argc, argv);
  if (status >= 0) return status;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Catalog& c = catalog();
  if (c.error.empty()) {
    fprintf(stderr, "catalog: %zu bytes in %s\n", c.bytes.size(),
            c.path.c_str());
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
