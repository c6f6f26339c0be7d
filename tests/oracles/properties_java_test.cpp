// Properties::load against java.util.Properties.load as an independent
// reader of the same text format. Random catalogs are written to files, one
// JVM loads all of them (PropertiesOracle.java), and every file is loaded
// again by Properties<char16_t> and Properties<wchar_t>, from the file and
// from memory; all five tables must hold the same entries.
//
// The two readers agree on most of the format; the generator keeps away from
// the points where they do not. Each was found by experiment on the JRE and
// is checked again below (KnownDifferences), so that the list stays true:
//  1. Keys: Java processes escapes in keys (a\=b is the key a=b), ours takes
//     a backslash as an ordinary key character. Generated keys carry no
//     backslash, and so never a line continuation either (a\ LF b=1 is the
//     key ab in Java).
//  2. Form feed: Java takes it as a blank (between entries, ending a key,
//     before a value, after a continuation) and \f as the escape for it;
//     ours stores it as an ordinary character and \f as "f". Generated text
//     has no form feed and no \f.
//  3. A malformed \u escape (a non-hex digit, or the line or the input
//     ending first): Java throws IllegalArgumentException, ours stores
//     nothing and resumes at the offending character. Generated escapes are
//     always complete.
//  4. \uu0041 (more than one "u"): Java throws, ours reads it as \u0041.
//     Generated escapes have one "u".
//  5. A continuation inside an escape (\u00 backslash LF 41): Java joins the
//     lines before it decodes escapes and reads A, ours ends the escape at
//     the backslash. Generated escapes are never split.
//  6. A continuation between a key and a separator character (a blank, a
//     continuation, then "="): Java joins the lines first and takes the "="
//     as the separator, ours has finished the separator and takes the "="
//     into the value. After a separator of blanks only, a value that begins
//     with continuations never goes on with "=" or ":" (nor is its last
//     continuation a bare backslash CR before an LF line end, which makes
//     the same join).
//  7. NUL: Java keeps the character, our keys and values are NUL-terminated
//     wide strings and end there. Generated text has no zero byte and no
//     \u0000.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/props/properties.h"
#include "testing/files.h"
#include "testing/process_runner_posix.h"

namespace {

using Table = std::map<std::u16string, std::u16string>;

// What Java made of one file: its entries, or the exception it threw.
struct JavaResult {
  bool threw = false;
  Table table;
};

std::string java_command() {
  const char* forced = getenv("PROPERTIES_TEST_JAVA");
  if (forced != nullptr && *forced != '\0') {
    return access(forced, X_OK) == 0 ? forced : "";
  }
  const char* debian = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java";
  if (access(debian, X_OK) == 0) return debian;
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate =
        (end > start ? dirs.substr(start, end - start) : ".") + "/java";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// A fresh folder for one batch of files, removed with them.
class CatalogFolder {
 public:
  const std::string& path() const { return folder_.path(); }

  // Writes the bytes to a new file of the folder; "" on failure.
  std::string write(const std::string& bytes) {
    const std::string file =
        folder_.file("in" + std::to_string(count_++) + ".properties");
    return write_file(file, bytes) ? file : "";
  }

 private:
  temp_folder folder_;
  size_t count_ = 0;
};

bool parse_hex(const std::string& field, std::u16string* out) {
  out->clear();
  if (field == ".") return true;
  if (field.empty() || field.size() % 4 != 0) return false;
  for (size_t i = 0; i < field.size(); i += 4) {
    char* end = nullptr;
    const std::string digits = field.substr(i, 4);
    const unsigned long unit = strtoul(digits.c_str(), &end, 16);
    if (*end != '\0') return false;
    out->push_back(static_cast<char16_t>(unit));
  }
  return true;
}

// Runs one JVM over all files; false (with *error set) when it could not.
// Runs one JVM over the files named in list_file, one per line ("@list"
// keeps the command line short whatever the size of the batch); false, with
// *error set, when it could not.
bool run_java(const std::string& java, const std::string& list_file,
              size_t files, std::vector<JavaResult>* results,
              std::string* error) {
  process_launch launch;
  launch.argv = {java, PROPERTIES_ORACLE_SOURCE, "@" + list_file};
  for (char** entry = environ; *entry != nullptr; ++entry)
    launch.env.push_back(*entry);
  launch.timeout_ms = 600000;
  const process_result run = run_process(launch);
  if (!run.started || run.timed_out || !run.exited || run.exit_status != 0) {
    *error = "java failed: " + run.describe().substr(0, 2000);
    return false;
  }
  const std::string& output = run.out;

  results->assign(files, JavaResult());
  size_t pos = 0;
  auto next_line = [&](std::string* line) {
    if (pos >= output.size()) return false;
    size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    *line = output.substr(pos, end - pos);
    pos = end + 1;
    return true;
  };
  std::string line;
  for (size_t i = 0; i < files; ++i) {
    const std::string head = "file " + std::to_string(i) + " ";
    if (!next_line(&line) || line.compare(0, head.size(), head) != 0) {
      *error = "unexpected oracle output at file " + std::to_string(i) +
               ": " + line;
      return false;
    }
    const std::string rest = line.substr(head.size());
    if (rest.compare(0, 6, "error ") == 0) {
      (*results)[i].threw = true;
      continue;
    }
    const long entries = strtol(rest.c_str(), nullptr, 10);
    for (long e = 0; e < entries; ++e) {
      std::u16string key, value;
      const size_t space = next_line(&line) ? line.find(' ') : std::string::npos;
      if (space == std::string::npos ||
          !parse_hex(line.substr(0, space), &key) ||
          !parse_hex(line.substr(space + 1), &value)) {
        *error = "bad oracle entry line: " + line;
        return false;
      }
      (*results)[i].table[key] = value;
    }
  }
  return true;
}

template <typename WideChar>
std::u16string to_u16(const WideChar* text) {
  std::u16string out;
  for (; *text != 0; ++text) {
    // Units above 0xFFFF cannot come from a byte or a \u escape; keep them
    // visible instead of folding them onto a 16-bit value.
    const uint32_t unit = static_cast<uint32_t>(*text);
    out.push_back(unit > 0xFFFF ? u'\uFFFD' : static_cast<char16_t>(unit));
    if (unit > 0xFFFF) out += u"<wide>";
  }
  return out;
}

template <typename WideChar>
Table entries_of(Properties<WideChar>& properties) {
  Table table;
  WideChar** keys = properties.keys();
  for (WideChar** k = keys; *k != nullptr; ++k) {
    const WideChar* value = properties.lookup(*k);
    table[to_u16(*k)] = value != nullptr ? to_u16(value) : u"<null>";
  }
  free(keys);
  // A key held twice would fold into one map entry; make it show.
  if (table.size() != static_cast<size_t>(properties.count())) {
    table[u"<count differs from the keys>"] = u"";
  }
  return table;
}

template <typename WideChar>
Table load_memory(const std::string& bytes) {
  Properties<WideChar> properties;
  EXPECT_EQ(properties.load(reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int32_t>(bytes.size())),
            1);
  return entries_of(properties);
}

template <typename WideChar>
Table load_file(const std::string& path) {
  Properties<WideChar> properties;
  FILE* f = fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr) << path;
  if (f == nullptr) return Table();
  EXPECT_EQ(properties.load(f), 1);
  fclose(f);
  return entries_of(properties);
}

// Bytes in C escape form, for failure messages.
std::string printable(const std::string& bytes) {
  std::string out;
  char hex[8];
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string printable(const std::u16string& text) {
  std::string out;
  char hex[16];
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

std::string printable(const Table& table) {
  std::string out = "{";
  for (const auto& entry : table) {
    out += " [" + printable(entry.first) + "]=[" + printable(entry.second) + "]";
  }
  return out + " }";
}

// --- Generator -------------------------------------------------------------

class CatalogGenerator {
 public:
  explicit CatalogGenerator(uint32_t seed) : rng_(seed) {}

  std::string catalog() {
    std::string out;
    const int lines = pick(14);
    for (int i = 0; i < lines; ++i) {
      const int kind = pick(20);
      if (kind == 0) {
        // Only a line end: a blank line.
      } else if (kind < 3) {
        out += blanks(3);
        out += comment();
      } else {
        out += blanks(kind == 3 ? 3 : 0);
        out += entry();
      }
      // The last line may end without a line end.
      if (i + 1 < lines || pick(3) != 0) out += line_end();
    }
    if (pick(15) == 0) out += "k=v\\";  // a backslash as the last byte
    return out;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  const char* line_end() {
    static const char* const ENDS[] = {"\n", "\r\n", "\r"};
    return ENDS[pick(3)];
  }

  std::string blanks(int most) {
    std::string out;
    for (int n = pick(most + 1); n > 0; --n) out += pick(2) ? ' ' : '\t';
    return out;
  }

  // A byte that may stand anywhere in a key but first, or in a value or a
  // comment: no blank, line end, separator, backslash, form feed or zero.
  char key_byte() {
    static const char PRINTABLE_ASCII[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
        "._-#!$%&'()*+,/;<>?@[]^`{|}~\"";
    const int kind = pick(10);
    if (kind < 7) return PRINTABLE_ASCII[pick(sizeof PRINTABLE_ASCII - 1)];
    if (kind < 9) return static_cast<char>(0x80 + pick(0x80));
    // Control characters other than tab, line feed, carriage return and
    // form feed.
    static const char CONTROL[] = {0x01, 0x07, 0x08, 0x0B, 0x1B, 0x1F, 0x7F};
    return CONTROL[pick(sizeof CONTROL)];
  }

  std::string key() {
    // A small pool, so that keys repeat within a catalog.
    static const char* const POOL[] = {
        "a", "b", "key", "QAFNLS117", "a#b", "x.y", "\xE9t\xE9", "port", "ba"};
    const int kind = pick(10);
    if (kind < 5) return POOL[pick(sizeof POOL / sizeof POOL[0])];
    if (kind == 5) return "";
    std::string out;
    for (int n = 1 + pick(8); n > 0; --n) {
      char c = key_byte();
      while (out.empty() && (c == '#' || c == '!')) c = key_byte();
      out += c;
    }
    return out;
  }

  // Blanks, at most one "=" or ":", blanks: never empty. An empty key needs
  // the "=" or ":", or the value would begin the key.
  std::string separator(bool empty_key, bool* has_mark) {
    std::string out = blanks(2);
    *has_mark = empty_key || out.empty() || pick(3) != 0;
    if (*has_mark) out += pick(2) ? '=' : ':';
    out += blanks(2);
    return out;
  }

  std::string hex_escape() {
    static const char HEX_DIGITS[] = "0123456789abcdefABCDEF";
    std::string out = "\\u";
    do {
      out.resize(2);
      for (int i = 0; i < 4; ++i)
        out += HEX_DIGITS[pick(sizeof HEX_DIGITS - 1)];
    } while (out == "\\u0000");
    return out;
  }

  std::string continuation(bool* bare_cr) {
    static const char* const BREAKS[] = {"\\\n", "\\\r\n", "\\\r"};
    const int which = pick(3);
    std::string out = BREAKS[which];
    std::string lead = blanks(3);
    *bare_cr = which == 2 && lead.empty();
    return out + lead;
  }

  std::string value(bool after_blanks_only) {
    std::string out;
    bool at_start = true;   // no token but blanks and continuations yet
    bool bare_cr = false;   // the last token is a backslash and CR alone
    for (int n = pick(10); n > 0; --n) {
      const int kind = pick(24);
      bare_cr = false;
      if (kind < 10) {
        char c = kind < 2 ? (pick(2) ? '=' : ':') : kind < 3 ? ' ' : key_byte();
        // After blanks alone and continuations, Java would take the mark as
        // the separator (difference 6).
        if (after_blanks_only && at_start && (c == '=' || c == ':')) c = 'v';
        out += c;
        if (c == ' ') continue;  // still at the start: both skip it
      } else if (kind < 14) {
        static const char* const ESCAPES[] = {
            "\\n", "\\r", "\\t", "\\\\",   "\\=",  "\\:", "\\#",
            "\\!", "\\ ", "\\a", "\\\xE9", "\\\"", "\\b", "\\0"};
        out += ESCAPES[pick(sizeof ESCAPES / sizeof ESCAPES[0])];
      } else if (kind < 18) {
        out += hex_escape();
      } else if (kind < 20) {
        out += continuation(&bare_cr);
        continue;  // still at the start
      } else {
        out += '\t';
        continue;  // still at the start: both skip it
      }
      at_start = false;
    }
    if (bare_cr) out += 'z';  // an LF line end would join the lines
    return out;
  }

  std::string entry() {
    const std::string k = key();
    if (!k.empty() && pick(12) == 0) return k + blanks(2);  // key alone
    bool has_mark = false;
    const std::string sep = separator(k.empty(), &has_mark);
    return k + sep + value(!has_mark);
  }

  std::string comment() {
    std::string out = pick(2) ? "#" : "!";
    for (int n = pick(12); n > 0; --n) {
      const int kind = pick(8);
      out += kind == 0 ? '\\' : kind == 1 ? ' ' : kind == 2 ? '=' : key_byte();
    }
    if (pick(4) == 0) out += '\\';  // not a continuation in a comment
    return out;
  }

  std::mt19937 rng_;
};

// --- Tests -------------------------------------------------------------------

class PropertiesJava : public ::testing::Test {
 protected:
  void SetUp() override {
    java_ = java_command();
    if (java_.empty()) {
      GTEST_SKIP() << "no java found (set PROPERTIES_TEST_JAVA, or install "
                      "openjdk-17-jre-headless: scripts/setup.sh)";
    }
    ASSERT_FALSE(folder_.path().empty()) << "no temporary folder";
  }

  // Loads every catalog through Java once; false after a reported failure.
  bool java_batch(const std::vector<std::string>& catalogs,
                  std::vector<std::string>* files,
                  std::vector<JavaResult>* results) {
    for (const std::string& bytes : catalogs) {
      files->push_back(folder_.write(bytes));
      if (files->back().empty()) {
        ADD_FAILURE() << "cannot write a catalog to " << folder_.path();
        return false;
      }
    }
    std::string list;
    for (const std::string& file : *files) list += file + "\n";
    const std::string list_file = folder_.write(list);
    std::string error;
    if (list_file.empty()) {
      error = "cannot write the list of catalogs";
    } else if (run_java(java_, list_file, files->size(), results, &error)) {
      return true;
    }
    ADD_FAILURE() << error;
    return false;
  }

  std::string java_;
  CatalogFolder folder_;
};

TEST_F(PropertiesJava, RandomCatalogsLoadAlike) {
  uint32_t seed = 20240611;
  const char* forced = getenv("PROPERTIES_TEST_SEED");
  if (forced != nullptr && *forced != '\0') {
    seed = static_cast<uint32_t>(strtoul(forced, nullptr, 10));
  }
  int count = 3000;
  const char* forced_count = getenv("PROPERTIES_TEST_COUNT");
  if (forced_count != nullptr && *forced_count != '\0') {
    count = atoi(forced_count);
  }
  CatalogGenerator generator(seed);
  std::vector<std::string> catalogs;
  for (int i = 0; i < count; ++i) catalogs.push_back(generator.catalog());

  std::vector<std::string> files;
  std::vector<JavaResult> java;
  if (!java_batch(catalogs, &files, &java)) return;

  int failures = 0;
  for (size_t i = 0; i < catalogs.size() && failures < 10; ++i) {
    const std::string context =
        "seed " + std::to_string(seed) + ", catalog " + std::to_string(i) +
        ": \"" + printable(catalogs[i]) + "\"";
    if (java[i].threw) {
      ADD_FAILURE() << "java rejected " << context;
      ++failures;
      continue;
    }
    const Table& want = java[i].table;
    const struct {
      const char* how;
      Table got;
    } loads[] = {
        {"char16_t from memory", load_memory<char16_t>(catalogs[i])},
        {"char16_t from a file", load_file<char16_t>(files[i])},
        {"wchar_t from memory", load_memory<wchar_t>(catalogs[i])},
        {"wchar_t from a file", load_file<wchar_t>(files[i])},
    };
    for (const auto& load : loads) {
      if (load.got != want) {
        ADD_FAILURE() << load.how << ", " << context << "\n  java: "
                      << printable(want) << "\n  ours: " << printable(load.got);
        ++failures;
      }
    }
  }
}

// The differences listed at the top, each as Java and ours read it today.
TEST_F(PropertiesJava, KnownDifferences) {
  const struct {
    const char* what;
    std::string text;
    bool java_throws;
    Table java;
    Table ours;
  } cases[] = {
      {"1: escape in a key", "a\\=b=1\n", false, {{u"a=b", u"1"}},
       {{u"a\\", u"b=1"}}},
      {"1: continuation in a key", "a\\\nb=1\n", false, {{u"ab", u"1"}},
       {{u"a\\", u""}, {u"b", u"1"}}},
      {"2: form feed as a blank", "a\fb=1\n", false, {{u"a", u"b=1"}},
       {{u"a\fb", u"1"}}},
      {"2: \\f escape", "k=\\f\n", false, {{u"k", u"\f"}}, {{u"k", u"f"}}},
      {"3: malformed \\u", "k=\\u00G1\n", true, {}, {{u"k", u"G1"}}},
      {"3: \\u at the end of the input", "k=\\u00", true, {}, {{u"k", u""}}},
      {"4: \\uu", "k=\\uu0041\n", true, {}, {{u"k", u"A"}}},
      {"5: continuation in an escape", "k=\\u00\\\n41\n", false,
       {{u"k", u"A"}}, {{u"k", u"41"}}},
      {"6: continuation before the separator", "a \\\n=b\n", false,
       {{u"a", u"b"}}, {{u"a", u"=b"}}},
      {"6: joined by a bare CR and an LF line end", "a \\\r\n:b\n", false,
       {{u"a", u"b"}}, {{u"a", u":b"}}},
      {"7: zero byte", std::string("k=a\0b\n", 6), false,
       {{u"k", std::u16string(u"a\0b", 3)}}, {{u"k", u"a"}}},
  };

  std::vector<std::string> catalogs;
  for (const auto& c : cases) catalogs.push_back(c.text);
  std::vector<std::string> files;
  std::vector<JavaResult> java;
  if (!java_batch(catalogs, &files, &java)) return;

  for (size_t i = 0; i < catalogs.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].what) + ": \"" + printable(cases[i].text) +
                 "\"");
    EXPECT_EQ(java[i].threw, cases[i].java_throws);
    if (!cases[i].java_throws) {
      EXPECT_EQ(printable(java[i].table), printable(cases[i].java));
    }
    EXPECT_EQ(printable(load_memory<char16_t>(cases[i].text)),
              printable(cases[i].ours));
    EXPECT_EQ(printable(load_file<wchar_t>(files[i])), printable(cases[i].ours));
  }
}

}  // namespace
