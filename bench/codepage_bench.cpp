// The code page conversions beside ICU's converters, taking turns with them
// (bench/compare/alternating.h): about 1 MiB of code page text for code page
// 850 (Latin-1 letters in ASCII words) and 942 (Japanese kana and kanji
// between ASCII words), converted to Unicode and from Unicode, both from
// CompUnicode text and from wide characters, each text in one call.
// Throughput counts code page bytes in both directions, so the figures of
// one code page compare. Prints one result row per comparison.
//
// The tables CP850.UNI and CP942.UNI are read from the bench's own folder,
// as tarvo reads them from its executable's folder.
//
//   build/release/bin/codepage_bench [--rounds=N] [--batch_seconds=S]
//       [--only=PREFIX]
//
// --only: the comparisons whose names start with PREFIX, for profiling one.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unicode/ucnv.h>

#include <functional>
#include <string>
#include <vector>

#include "bench/compare/alternating.h"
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
  const char* icu_name = nullptr;
  cp_tables* tables = nullptr;
  UConverter* icu = nullptr;
  std::u16string text;
  std::vector<unsigned char> compunicode;  // zero-terminated
  std::vector<unsigned char> cp;           // the code page form, no terminator
  std::string error;                       // why this workload cannot run
};

// Our side of each comparison; every one converts the whole text.

size_t ours_to_unicode(Workload& w, std::vector<char16_t>* out) {
  int32_t flag = 0;
  return cp_text_to_wchar<char16_t>(w.tables, w.cp.data(), w.cp.size(),
                                    out->data(), out->size(), u'?', &flag) -
         1;
}

size_t ours_from_compunicode(Workload& w, std::vector<unsigned char>* out) {
  int32_t flag = 0;
  return compunicode_to_cp(w.tables, w.compunicode.data(), out->data(),
                           static_cast<uint32_t>(out->size()), '?', &flag) -
         1;
}

size_t ours_from_wide(Workload& w, std::vector<unsigned char>* out) {
  int32_t flag = 0;
  return wchar_text_to_cp(w.tables, w.text.data(), w.text.size(), out->data(),
                          out->size(), '?', &flag) -
         1;
}

// ICU's side.

size_t icu_to_unicode(Workload& w, std::vector<char16_t>* out) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(w.icu, reinterpret_cast<UChar*>(out->data()),
                                  static_cast<int32_t>(out->size()),
                                  reinterpret_cast<const char*>(w.cp.data()),
                                  static_cast<int32_t>(w.cp.size()), &status);
  return U_SUCCESS(status) ? static_cast<size_t>(n) : 0;
}

size_t icu_from_unicode(Workload& w, std::vector<unsigned char>* out) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n =
      ucnv_fromUChars(w.icu, reinterpret_cast<char*>(out->data()),
                      static_cast<int32_t>(out->size()),
                      reinterpret_cast<const UChar*>(w.text.data()),
                      static_cast<int32_t>(w.text.size()), &status);
  return U_SUCCESS(status) ? static_cast<size_t>(n) : 0;
}

Workload make_workload(uint32_t code_page, const char* icu_name,
                       bool japanese) {
  Workload w;
  w.code_page = code_page;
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
  UErrorCode status = U_ZERO_ERROR;
  w.icu = ucnv_open(icu_name, &status);
  if (U_FAILURE(status)) {
    w.error = std::string("ICU has no ") + icu_name;
    return w;
  }
  // Every side must give the very same result, or the figures would compare
  // different work.
  std::vector<unsigned char> bytes(w.cp.size() + 16);
  const std::vector<unsigned char> expected_bytes(w.cp);
  struct {
    const char* what;
    size_t (*run)(Workload&, std::vector<unsigned char>*);
  } const to_cp[] = {{"ICU from Unicode", icu_from_unicode},
                     {"compunicode_to_cp", ours_from_compunicode},
                     {"wchar_text_to_cp", ours_from_wide}};
  for (const auto& side : to_cp) {
    if (side.run(w, &bytes) != w.cp.size() ||
        memcmp(bytes.data(), w.cp.data(), w.cp.size()) != 0) {
      w.error = std::string(side.what) + " gives other bytes";
      return w;
    }
  }
  std::vector<char16_t> units(w.text.size() + 16);
  struct {
    const char* what;
    size_t (*run)(Workload&, std::vector<char16_t>*);
  } const to_unicode[] = {{"ICU to Unicode", icu_to_unicode},
                          {"cp_text_to_wchar", ours_to_unicode}};
  for (const auto& side : to_unicode) {
    if (side.run(w, &units) != w.text.size() ||
        memcmp(units.data(), w.text.data(), w.text.size() * 2) != 0) {
      w.error = std::string(side.what) + " gives other characters";
      return w;
    }
  }
  return w;
}

// Runs the comparisons of one code page whose names start with only; false
// when it cannot.
bool compare_code_page(Workload& w, const char* prefix, const std::string& only,
                       const bench::comparison_options& options) {
  if (!w.error.empty()) {
    fprintf(stderr, "code page %u: %s\n", w.code_page, w.error.c_str());
    return false;
  }
  fprintf(stderr, "code page %u: %zu characters, %zu code page bytes\n",
          w.code_page, w.text.size(), w.cp.size());
  const std::string name(prefix);
  const double bytes = static_cast<double>(w.cp.size());
  std::vector<char16_t> units(w.text.size() + 16);
  std::vector<unsigned char> ours_bytes(w.cp.size() + 16);
  std::vector<unsigned char> peer_bytes(w.cp.size() + 16);
  size_t sink = 0;
  const auto compare = [&](const std::string& row,
                           const std::function<void()>& ours,
                           const std::function<void()>& peer) {
    if (row.compare(0, only.size(), only) != 0) return;
    bench::print_result(bench::compare_alternating(
                            row, bench::ratio_kind::speed, ours, peer, options),
                        ">=1.0", bytes);
  };
  compare(
      name + "_to_unicode", [&] { sink += ours_to_unicode(w, &units); },
      [&] { sink += icu_to_unicode(w, &units); });
  compare(
      name + "_from_unicode_compunicode",
      [&] { sink += ours_from_compunicode(w, &ours_bytes); },
      [&] { sink += icu_from_unicode(w, &peer_bytes); });
  compare(
      name + "_from_unicode_wide",
      [&] { sink += ours_from_wide(w, &ours_bytes); },
      [&] { sink += icu_from_unicode(w, &peer_bytes); });
  // The sum of the sizes keeps the calls from being dropped.
  (void)sink;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::comparison_options options =
      bench::parse_comparison_options(&argc, argv);
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--only=", 7) == 0) {
      only = argv[i] + 7;
    } else {
      fprintf(stderr,
              "usage: %s [--rounds=N] [--batch_seconds=S] [--only=PREFIX]\n",
              argv[0]);
      return 2;
    }
  }
  Workload cp850 = make_workload(850, "ibm-850", false);
  Workload cp942 = make_workload(942, "ibm-942_P12A-1999", true);
  const bool ok = compare_code_page(cp850, "cp850", only, options) &&
                  compare_code_page(cp942, "cp942", only, options);
  for (Workload* w : {&cp850, &cp942}) {
    if (w->icu != nullptr) ucnv_close(w->icu);
    delete w->tables;
  }
  return ok ? 0 : 1;
}
