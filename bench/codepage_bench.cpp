// Throughput of the code page conversions beside glibc's iconv and ICU's
// converters, on the same texts in the same run: about 1 MiB of code page
// text for code page 850 (Latin-1 letters in ASCII words) and 942 (Japanese
// kana and kanji between ASCII words). Bytes per second count code page
// bytes in both directions, so the figures of one code page compare. Never a
// test: it reports, it does not judge.
//
// The tables CP850.UNI and CP942.UNI are read from the bench's own folder,
// as tarvo reads them from its executable's folder.
//
//   build/native/bin/codepage_bench --benchmark_min_time=1
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unicode/ucnv.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/codepage/conversions.h"
#include "common/codepage/cp_tables.h"
#include "common/props/compunicode.h"

namespace {

constexpr size_t TEXT_BYTES = 1 << 20;

// A fixed linear congruential generator: the same text on every run.
struct Lcg {
  uint32_t state = 12345;
  uint32_t next(uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  }
};

const char16_t ASCII_LETTERS[] =
    u"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRS"
    u"TUVWXYZ0123456789";
const char16_t ASCII_MARKS[] = u".,;:!?-()";

// Latin-1 letters and signs that code page 850 holds.
const char16_t LATIN[] =
    u"\u00E9\u00E8\u00EA\u00EB\u00E0\u00E2\u00E4\u00E7\u00EE\u00EF\u00F4"
    u"\u00F6\u00FB\u00FC\u00F9\u00DF\u00F1\u00E1\u00ED\u00F3\u00FA\u00C4"
    u"\u00D6\u00DC\u00C9\u00C7\u00C5\u00E5\u00E6\u00F8\u00D8\u00A3\u00BF"
    u"\u00A1\u00AB\u00BB\u00B0";

// Kanji of everyday text (JIS level 1), all in code page 942.
const char16_t KANJI[] =
    u"\u65E5\u672C\u8A9E\u6587\u5B57\u6F22\u6771\u4EAC\u5927\u962A\u5B66"
    u"\u6821\u5148\u751F\u6642\u9593\u4F1A\u793E\u96FB\u8A71\u65B0\u805E"
    u"\u5929\u6C17\u5C71\u5DDD\u7530\u4E2D\u4EBA\u5E74\u6708\u6C34\u706B"
    u"\u6728\u91D1\u571F\u5B50\u5973\u7537\u624B\u8DB3\u76EE\u8033\u53E3"
    u"\u99C5\u8ECA\u9053\u5E97\u8CB7\u7269\u98DF\u4E8B\u4ED5\u4E16\u754C"
    u"\u56FD\u5BB6\u65CF\u53CB\u9054\u8AAD\u66F8\u7D19\u8A00\u8449\u610F"
    u"\u5473\u554F\u984C\u7B54\u8003\u7406\u89E3\u8AAC\u660E\u5FC5\u8981";

// Code page bytes of one character: 1, or 2 for an ideograph or kana in 942.
size_t cp_width(char16_t c, bool double_byte_page) {
  return double_byte_page && c >= 0x3000 ? 2 : 1;
}

template <size_t N>
char16_t pick(Lcg& lcg, const char16_t (&pool)[N]) {
  return pool[lcg.next(N - 1)];  // N - 1: not the terminator
}

// Words of 1 to 9 characters separated by blanks and now and then a mark,
// until the code page form holds TEXT_BYTES bytes.
std::u16string make_text(bool japanese) {
  Lcg lcg;
  std::u16string text;
  size_t bytes = 0;
  auto add = [&](char16_t c) {
    text.push_back(c);
    bytes += cp_width(c, japanese);
  };
  while (bytes < TEXT_BYTES) {
    const uint32_t kind = lcg.next(100);
    const uint32_t length = 1 + lcg.next(9);
    for (uint32_t i = 0; i < length; ++i) {
      char16_t c;
      if (!japanese) {
        c = kind < 80 || lcg.next(4) != 0 ? pick(lcg, ASCII_LETTERS)
                                          : pick(lcg, LATIN);
      } else if (kind < 25) {
        c = pick(lcg, ASCII_LETTERS);
      } else if (kind < 55) {
        c = static_cast<char16_t>(0x3041 + lcg.next(0x3093 - 0x3041 + 1));
      } else if (kind < 70) {
        c = static_cast<char16_t>(0x30A1 + lcg.next(0x30F3 - 0x30A1 + 1));
      } else {
        c = pick(lcg, KANJI);
      }
      add(c);
    }
    if (japanese && kind >= 25 && lcg.next(5) == 0) {
      add(lcg.next(2) ? u'\u3001' : u'\u3002');
    } else if (lcg.next(6) == 0) {
      add(pick(lcg, ASCII_MARKS));
    }
    add(u' ');
  }
  return text;
}

struct Workload {
  uint32_t code_page = 0;
  const char* iconv_name = nullptr;
  const char* icu_name = nullptr;
  cp_tables* tables = nullptr;
  std::u16string text;
  std::vector<unsigned char> compunicode;  // zero-terminated
  std::vector<unsigned char> cp;           // the code page form, no terminator
  std::string error;                       // why this workload cannot run
};

Workload make_workload(uint32_t code_page, const char* iconv_name,
                       const char* icu_name, bool japanese) {
  Workload w;
  w.code_page = code_page;
  w.iconv_name = iconv_name;
  w.icu_name = icu_name;
  w.text = make_text(japanese);
  std::u16string terminated = w.text + u'\0';
  w.compunicode.resize(compunicode_measure(terminated.c_str()) + 1);
  compunicode_encode(terminated.c_str(), w.compunicode.data());

  w.tables = make_cp_tables(code_page);
  if (w.tables == nullptr) {
    w.error = "CP" + std::to_string(code_page) + ".UNI does not load";
    return w;
  }
  int32_t flag = 0;
  const uint32_t size = compunicode_to_cp(w.tables, w.compunicode.data(),
                                          nullptr, 0, '?', &flag);
  w.cp.resize(size);
  (void)compunicode_to_cp(w.tables, w.compunicode.data(), w.cp.data(), size,
                          '?', &flag);
  w.cp.pop_back();
  if (flag != 0) {
    w.error = "the text has characters outside " + std::to_string(code_page);
    return w;
  }
  // Both other converters must give the very same bytes, or the figures
  // would compare different work.
  UErrorCode status = U_ZERO_ERROR;
  UConverter* icu = ucnv_open(icu_name, &status);
  std::vector<char> icu_out(w.cp.size() + 16);
  const int32_t icu_length = U_SUCCESS(status) ? ucnv_fromUChars(
      icu, icu_out.data(), static_cast<int32_t>(icu_out.size()),
      reinterpret_cast<const UChar*>(w.text.data()),
      static_cast<int32_t>(w.text.size()), &status) : -1;
  if (icu != nullptr) ucnv_close(icu);
  if (U_FAILURE(status) || icu_length != static_cast<int32_t>(w.cp.size()) ||
      memcmp(icu_out.data(), w.cp.data(), w.cp.size()) != 0) {
    w.error = std::string("ICU ") + icu_name + " gives other bytes";
    return w;
  }
  iconv_t cd = iconv_open(iconv_name, "UTF-16LE");
  std::vector<char> iconv_out(w.cp.size() + 16);
  char* in = reinterpret_cast<char*>(w.text.data());
  size_t in_left = w.text.size() * 2;
  char* out = iconv_out.data();
  size_t out_left = iconv_out.size();
  const bool iconv_ok =
      cd != reinterpret_cast<iconv_t>(-1) &&
      iconv(cd, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1) &&
      static_cast<size_t>(out - iconv_out.data()) == w.cp.size() &&
      memcmp(iconv_out.data(), w.cp.data(), w.cp.size()) == 0;
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  if (!iconv_ok) {
    w.error = std::string("iconv ") + iconv_name + " gives other bytes";
  }
  return w;
}

Workload& workload(uint32_t code_page) {
  static Workload cp850 = make_workload(850, "IBM850", "ibm-850", false);
  static Workload cp942 =
      make_workload(942, "IBM943", "ibm-942_P12A-1999", true);
  return code_page == 850 ? cp850 : cp942;
}

void report(benchmark::State& state, const Workload& w) {
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(w.cp.size()));
  state.SetItemsProcessed(state.iterations() *
                          static_cast<int64_t>(w.text.size()));
}

// --- Unicode to the code page -------------------------------------------

void ours_compunicode_to_cp(benchmark::State& state, uint32_t code_page) {
  Workload& w = workload(code_page);
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  std::vector<unsigned char> out(w.cp.size() + 1);
  for (auto _ : state) {
    int32_t flag;
    benchmark::DoNotOptimize(
        compunicode_to_cp(w.tables, w.compunicode.data(), out.data(),
                          static_cast<uint32_t>(out.size()), '?', &flag));
    benchmark::ClobberMemory();
  }
  report(state, w);
}

void ours_wchar_to_cp(benchmark::State& state, uint32_t code_page) {
  Workload& w = workload(code_page);
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  std::vector<unsigned char> out(w.cp.size() + 2);
  for (auto _ : state) {
    unsigned char* p = out.data();
    for (char16_t c : w.text) {
      int32_t flag;
      p += wchar_to_cp(w.tables, c, p, '?', &flag);
    }
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
  report(state, w);
}

void iconv_from_unicode(benchmark::State& state, uint32_t code_page) {
  Workload& w = workload(code_page);
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  iconv_t cd = iconv_open(w.iconv_name, "UTF-16LE");
  std::vector<char> out(w.cp.size() + 16);
  for (auto _ : state) {
    char* in = reinterpret_cast<char*>(w.text.data());
    size_t in_left = w.text.size() * 2;
    char* o = out.data();
    size_t out_left = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(iconv(cd, &in, &in_left, &o, &out_left));
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  report(state, w);
}

void icu_from_unicode(benchmark::State& state, uint32_t code_page) {
  Workload& w = workload(code_page);
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  UErrorCode status = U_ZERO_ERROR;
  UConverter* icu = ucnv_open(w.icu_name, &status);
  std::vector<char> out(w.cp.size() + 16);
  for (auto _ : state) {
    status = U_ZERO_ERROR;
    benchmark::DoNotOptimize(ucnv_fromUChars(
        icu, out.data(), static_cast<int32_t>(out.size()),
        reinterpret_cast<const UChar*>(w.text.data()),
        static_cast<int32_t>(w.text.size()), &status));
    benchmark::ClobberMemory();
  }
  ucnv_close(icu);
  report(state, w);
}

// --- The code page to Unicode -------------------------------------------

void ours_cp_to_wchar(benchmark::State& state, uint32_t code_page) {
  Workload& w = workload(code_page);
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  std::vector<char16_t> out(w.text.size() + 1);
  // One byte more: the last character may be read as a lead byte.
  std::vector<unsigned char> in(w.cp);
  in.push_back(0);
  const unsigned char* end = in.data() + w.cp.size();
  for (auto _ : state) {
    char16_t* o = out.data();
    for (const unsigned char* p = in.data(); p < end;) {
      int32_t flag;
      p += cp_to_wchar(w.tables, p, o++, u'?', &flag);
    }
    benchmark::DoNotOptimize(o);
    benchmark::ClobberMemory();
  }
  report(state, w);
}

void iconv_to_unicode(benchmark::State& state, uint32_t code_page) {
  Workload& w = workload(code_page);
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  iconv_t cd = iconv_open("UTF-16LE", w.iconv_name);
  std::vector<char> out(w.text.size() * 2 + 16);
  for (auto _ : state) {
    char* in = reinterpret_cast<char*>(w.cp.data());
    size_t in_left = w.cp.size();
    char* o = out.data();
    size_t out_left = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(iconv(cd, &in, &in_left, &o, &out_left));
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  report(state, w);
}

void icu_to_unicode(benchmark::State& state, uint32_t code_page) {
  Workload& w = workload(code_page);
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  UErrorCode status = U_ZERO_ERROR;
  UConverter* icu = ucnv_open(w.icu_name, &status);
  std::vector<UChar> out(w.text.size() + 16);
  for (auto _ : state) {
    status = U_ZERO_ERROR;
    benchmark::DoNotOptimize(ucnv_toUChars(
        icu, out.data(), static_cast<int32_t>(out.size()),
        reinterpret_cast<const char*>(w.cp.data()),
        static_cast<int32_t>(w.cp.size()), &status));
    benchmark::ClobberMemory();
  }
  ucnv_close(icu);
  report(state, w);
}

void register_all() {
  const struct {
    const char* name;
    void (*run)(benchmark::State&, uint32_t);
  } benches[] = {
      {"to_cp/ours_compunicode_to_cp", ours_compunicode_to_cp},
      {"to_cp/ours_wchar_to_cp", ours_wchar_to_cp},
      {"to_cp/iconv", iconv_from_unicode},
      {"to_cp/icu", icu_from_unicode},
      {"to_unicode/ours_cp_to_wchar", ours_cp_to_wchar},
      {"to_unicode/iconv", iconv_to_unicode},
      {"to_unicode/icu", icu_to_unicode},
  };
  for (uint32_t code_page : {850u, 942u}) {
    for (const auto& b : benches) {
      const std::string name =
          std::string(b.name) + "/" + std::to_string(code_page);
      benchmark::RegisterBenchmark(name.c_str(), b.run, code_page)
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (uint32_t code_page : {850u, 942u}) {
    const Workload& w = workload(code_page);
    if (!w.error.empty()) {
      fprintf(stderr, "code page %u: %s\n", code_page, w.error.c_str());
    } else {
      fprintf(stderr, "code page %u: %zu characters, %zu code page bytes\n",
              code_page, w.text.size(), w.cp.size());
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
