// nlsprint end to end: the real program in a temporary installation, under
// real locales compiled for the tests (LOCPATH). The tests read these
// variables (set by CTest):
//   NLSPRINT          the program
//   NLSPRINT_TABLES   the build's code page tables, cp<n>.uni
//   NLSPRINT_LOCALES  the compiled locales
//   NLSPRINT_SAMPLE   the build's sample installation
//   NLSPRINT_SOURCES  the sample catalogs' UTF-8 sources
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/process_runner.h"
#include "tests/harness/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string env_or_empty(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

const std::string& program() {
  static const std::string path = env_or_empty("NLSPRINT");
  return path;
}

// The catalog code pages of the eight languages.
const uint32_t kTables[] = {1252, 942, 949, 950, 1381};

// 1 when every named locale was compiled ("C" always exists). The build
// compiles them or fails, so a missing one is a fault of the test setup.
int have_locales(const std::vector<std::string>& names, std::string* missing) {
  const std::string folder = env_or_empty("NLSPRINT_LOCALES");
  for (const std::string& name : names) {
    if (name == "C") continue;
    if (folder.empty() || !path_exists(folder + "/" + name)) {
      *missing = name;
      return 0;
    }
  }
  return 1;
}

#define REQUIRE_LOCALES(...)                                       \
  do {                                                             \
    std::string missing_locale;                                    \
    if (!have_locales({__VA_ARGS__}, &missing_locale)) {           \
      FAIL() << "locale " << missing_locale << " is not in "       \
             << env_or_empty("NLSPRINT_LOCALES")                   \
             << " (the build compiles it: platform_test_locales)"; \
    }                                                              \
  } while (0)

// The terminal and language of a run: LANG and LC_ALL, each unset when
// null.
struct environment {
  const char* lang;
  const char* lc_all;
};

// A temporary installation: bin/ with the tables asked for, bin/.nls/<L>/
// catalogs and tempdata/.
class installation {
 public:
  installation() {
    EXPECT_TRUE(make_dirs(bin()) && make_dirs(root() + "/tempdata"));
  }
  const std::string& root() const { return dir_.path(); }
  std::string bin() const { return root() + "/bin"; }
  std::string catalog_path(const std::string& language) const {
    return bin() + "/.nls/" + language + "/.qafnls";
  }
  std::string cache_path(const std::string& name) const {
    return root() + "/tempdata/" + name;
  }

  void table(uint32_t code_page) const {
    const std::string name = "cp" + std::to_string(code_page) + ".uni";
    EXPECT_TRUE(copy_file(env_or_empty("NLSPRINT_TABLES") + "/" + name,
                          bin() + "/" + name))
        << name;
  }
  void all_tables() const {
    for (uint32_t code_page : kTables) table(code_page);
  }
  void catalog(const std::string& language, const std::string& bytes) const {
    EXPECT_TRUE(write_file(catalog_path(language), bytes)) << language;
  }
  std::string cache(const std::string& name) const {
    std::string bytes;
    EXPECT_TRUE(read_file(cache_path(name), &bytes)) << name;
    return bytes;
  }
  // The names in tempdata/, sorted.
  std::vector<std::string> tempdata() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root() + "/tempdata", ec)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  temp_dir dir_;
};

process_launch nlsprint_launch(const std::vector<std::string>& arguments,
                               const environment& env,
                               const std::string& binary = program()) {
  process_launch launch;
  launch.argv.push_back(binary);
  launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
  launch.env.push_back("LOCPATH=" + env_or_empty("NLSPRINT_LOCALES"));
  if (env.lang != nullptr)
    launch.env.push_back(std::string("LANG=") + env.lang);
  if (env.lc_all != nullptr) {
    launch.env.push_back(std::string("LC_ALL=") + env.lc_all);
  }
  // The sanitizer build's settings reach the program too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    const char* value = getenv(name);
    if (value != nullptr) launch.env.push_back(std::string(name) + "=" + value);
  }
  return launch;
}

process_result run_nlsprint(const std::vector<std::string>& arguments,
                            const environment& env) {
  return run_process(nlsprint_launch(arguments, env));
}

// A finished run: exited by itself with status (0-255) and printed out,
// with nothing on standard error.
void expect_run(const process_result& r, int status, const std::string& out,
                const std::string& what) {
  ASSERT_TRUE(r.started && r.exited) << what << "\n" << r.describe();
  EXPECT_EQ(r.exit_status, status) << what << "\n" << r.describe();
  EXPECT_EQ(printable(r.out), printable(out)) << what;
  EXPECT_EQ(r.err, "") << what;
}

class Nlsprint : public ::testing::Test {
 protected:
  void SetUp() override {
    if (program().empty()) GTEST_SKIP() << "NLSPRINT is not set";
  }
};

TEST_F(Nlsprint, FewerThanTwoArgumentsEndSilentlyWithMinusOne) {
  installation install;
  install.catalog("en", "K=text\n");
  const std::vector<std::vector<std::string>> cases = {{}, {install.root()}};
  for (const auto& arguments : cases) {
    expect_run(run_nlsprint(arguments, {"en_US", "C"}), 255, "",
               std::to_string(arguments.size()) + " arguments");
  }
}

// LANG picks the language; the cache is named after it and, with neither a
// Big5 terminal nor a matching code page, the codeset.
TEST_F(Nlsprint, LangPicksTheLanguage) {
  installation install;
  install.all_tables();
  for (const char* language :
       {"en", "de", "es", "fr", "ja", "ko", "zhCN", "zhTW"}) {
    install.catalog(language, std::string("K=") + language + "\n");
  }
  struct lang_case {
    const char* lang;  // null: not set
    const char* language;
  };
  const lang_case cases[] = {
      {nullptr, "en"},
      {"", "en"},
      {"C", "en"},
      {"pt_BR", "en"},
      {"it_IT", "en"},
      {"DE_de", "en"},
      {"en_GB", "en"},
      {"de_AT", "de"},
      {"de", "de"},
      {"es_MX", "es"},
      {"fr_CA.UTF-8", "fr"},
      {"ja_JP.eucJP", "ja"},
      {"ko_KR", "ko"},
      {"zh_TW.UTF-8", "zhTW"},
      {"zhTW", "zhTW"},
      {"zh_T", "zhTW"},
      {"zh_HK", "zhCN"},
      {"zh", "zhCN"},
      {"zh_CN.GB18030", "zhCN"},
      {"zhtw", "zhCN"},
  };
  for (const lang_case& c : cases) {
    const std::string what =
        std::string("LANG=") + (c.lang != nullptr ? c.lang : "(unset)");
    expect_run(run_nlsprint({install.root(), "K"}, {c.lang, "C"}), 0,
               std::string(c.language) + "\n", what);
    EXPECT_TRUE(path_exists(install.cache_path(std::string(".qafnls") +
                                               c.language + "ANSI_X3.4-1968")))
        << what;
  }
}

// What each kind of terminal gets: the cache's name and exact bytes, and
// what reaches the terminal. A character up to 0xFF is stored as its own
// byte and one above as a "\u" escape, so that the cache reads back as the
// catalog's characters; an escape the catalog holds is copied once; a
// final 0x1A stays at the end.
TEST_F(Nlsprint, CacheNameBytesAndOutputForEachTerminal) {
  REQUIRE_LOCALES("de_DE.UTF-8", "ja_JP.UTF-8", "zh_TW.BIG5", "zh_CN.GB18030",
                  "en_US.ISO-8859-1");
  struct terminal_case {
    const char* what;
    environment env;
    const char* language;
    std::string catalog;
    const char* key;
    const char* cache_name;
    std::string cache;
    std::string out;
  };
  const terminal_case cases[] = {
      // Code page 1252 on UTF-8: e acute is byte E9; the low quotation
      // marks and the euro sign (84, 93, 80 in 1252) are beyond 0xFF.
      {"German, UTF-8 terminal",
       {"de_DE.UTF-8", "de_DE.UTF-8"},
       "de",
       "A=Caf\xE9 \x84gut\x93 5\x80\r\nB=\\u00e9 x\\\\y\r\n\x1A",
       "A",
       ".qafnlsdeUTF-8",
       "A=Caf\xE9 \\u201egut\\u201c 5\\u20ac\r\nB=\\u00e9 x\\\\y\r\n\x1A",
       "Caf\xC3\xA9 \xE2\x80\x9Egut\xE2\x80\x9C 5\xE2\x82\xAC\n"},
      {"German, UTF-8 terminal, an escape in the catalog",
       {"de_DE.UTF-8", "de_DE.UTF-8"},
       "de",
       "",  // the cache of the case before
       "B",
       ".qafnlsdeUTF-8",
       "A=Caf\xE9 \\u201egut\\u201c 5\\u20ac\r\nB=\\u00e9 x\\\\y\r\n\x1A",
       "\xC3\xA9 x\\y\n"},
      // The Big5 table decides what the terminal shows; the degree sign
      // (B0 in 1252, A2 58 in Big5) is stored as B0 and printed as A2 58.
      {"German, Big5 terminal",
       {"de_DE", "zh_TW.BIG5"},
       "de",
       "A=21 \xB0"
       "C\n\x1A",
       "A",
       ".qafnlsde950",
       "A=21 \xB0"
       "C\n\x1A",
       "21 \xA2\x58"
       "C\n"},
      // Code page 942: 93FA 967B are the two characters of "Japan",
      // 818B the degree sign.
      {"Japanese, UTF-8 terminal",
       {"ja_JP.UTF-8", "ja_JP.UTF-8"},
       "ja",
       "A=\x93\xFA\x96\x7B \\u00e9 \x81\x8B\n",
       "A",
       ".qafnlsjaUTF-8",
       "A=\\u65e5\\u672c \\u00e9 \xB0\n",
       "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9 \xC2\xB0\n"},
      {"Japanese, Big5 terminal",
       {"ja_JP", "zh_TW.BIG5"},
       "ja",
       "A=\x93\xFA\n",
       "A",
       ".qafnlsja950",
       "A=\\u65e5\n",
       "\xA4\xE9\n"},
      // Code page 950 on Big5: the catalog's own code page, no suffix.
      {"Traditional Chinese, Big5 terminal",
       {"zh_TW.BIG5", "zh_TW.BIG5"},
       "zhTW",
       "A=\xA4\xA4 \xA2\x58\n",
       "A",
       ".qafnlszhTW",
       "A=\\u4e2d \xB0\n",
       "\xA4\xA4 \xA2\x58\n"},
      // Code page 1381 on GB18030: the degree sign is A1E3 in both.
      {"Simplified Chinese, GB18030 terminal",
       {"zh_CN.GB18030", "zh_CN.GB18030"},
       "zhCN",
       "A=\xD6\xD0 \xA1\xE3\n",
       "A",
       ".qafnlszhCNGB18030",
       "A=\\u4e2d \xB0\n",
       "\xD6\xD0 \xA1\xE3\n"},
      // Latin-1 cannot show the Japanese character: "?" on the terminal,
      // the rest of the message as it is.
      {"Japanese, Latin-1 terminal",
       {"ja_JP", "en_US.ISO-8859-1"},
       "ja",
       "A=\x93\xFA \\u00e9\n",
       "A",
       ".qafnlsjaISO-8859-1",
       "A=\\u65e5 \\u00e9\n",
       "? \xE9\n"},
      // Neither UTF-8 nor Big5 and not a double-byte language: the same
      // form; the terminal lacks the euro sign.
      {"German, Latin-1 terminal",
       {"de_DE", "en_US.ISO-8859-1"},
       "de",
       "A=Caf\xE9 5\x80\n",
       "A",
       ".qafnlsdeISO-8859-1",
       "A=Caf\xE9 5\\u20ac\n",
       "Caf\xE9 5?\n"},
      // A character up to 0xFF that the locale cannot show (the degree
      // sign in ASCII) is "?" in the cache already.
      {"Japanese, ASCII terminal",
       {"ja_JP", "C"},
       "ja",
       "A=\x93\xFA \x81\x8B\n",
       "A",
       ".qafnlsjaANSI_X3.4-1968",
       "A=\\u65e5 ?\n",
       "? ?\n"},
  };
  installation install;
  install.all_tables();
  for (const terminal_case& c : cases) {
    if (!c.catalog.empty()) {
      remove_tree(install.cache_path(c.cache_name));
      install.catalog(c.language, c.catalog);
    }
    expect_run(run_nlsprint({install.root(), c.key}, c.env), 0, c.out, c.what);
    EXPECT_EQ(printable(install.cache(c.cache_name)), printable(c.cache))
        << c.what;
  }
  // Only the caches: no file of a build is left behind.
  std::vector<std::string> caches;
  for (const terminal_case& c : cases) {
    if (std::find(caches.begin(), caches.end(), c.cache_name) == caches.end()) {
      caches.push_back(c.cache_name);
    }
  }
  std::sort(caches.begin(), caches.end());
  EXPECT_EQ(install.tempdata(), caches);
}

// A cache, once there, is all a later run reads: neither catalog nor
// tables are needed, and its content is used as it stands.
TEST_F(Nlsprint, LaterRunsReadTheCacheAlone) {
  REQUIRE_LOCALES("de_DE.UTF-8");
  installation install;
  install.table(1252);
  install.catalog("de", "A=erster Lauf\n");
  const environment german = {"de_DE.UTF-8", "de_DE.UTF-8"};
  expect_run(run_nlsprint({install.root(), "A"}, german), 0, "erster Lauf\n",
             "first run");
  ASSERT_EQ(remove_tree(install.bin()), 1);
  expect_run(run_nlsprint({install.root(), "A"}, german), 0, "erster Lauf\n",
             "second run without catalog and tables");
  ASSERT_TRUE(
      write_file(install.cache_path(".qafnlsdeUTF-8"), "A=aus dem Cache\n"));
  expect_run(run_nlsprint({install.root(), "A"}, german), 0, "aus dem Cache\n",
             "a changed cache");
}

// Whatever keeps the language's cache from being made, the English
// catalog answers, and no cache is left (but for the empty catalog, whose
// empty cache is whole).
TEST_F(Nlsprint, EnglishAnswersWhenTheCacheCannotBeMade) {
  REQUIRE_LOCALES("ja_JP.UTF-8");
  struct fallback_case {
    const char* what;
    const char* catalog;  // null: none
    size_t catalog_size;
    bool table;
    bool tempdata;
    const char* cache_left;  // null: none
  };
  const fallback_case cases[] = {
      {"empty catalog", "", 0, true, true, ".qafnlsjaUTF-8"},
      {"lead byte with a trail byte 942 lacks", "A=\x81\x20x\n", 6, true, true,
       nullptr},
      {"lead byte at the end", "A=x\x81", 5, true, true, nullptr},
      {"lead byte before a final 0x1A", "A=x\x81\x1A", 6, true, true, nullptr},
      {"zero byte", "A=x\0y\n", 6, true, true, nullptr},
      {"no catalog", nullptr, 0, true, true, nullptr},
      {"no table", "A=x\n", 4, false, true, nullptr},
      {"no tempdata folder", "A=x\n", 4, true, false, nullptr},
  };
  for (const fallback_case& c : cases) {
    installation install;
    install.catalog("en", "A=English\n");
    if (c.catalog != nullptr) {
      install.catalog("ja", std::string(c.catalog, c.catalog_size));
    }
    if (c.table) install.table(942);
    if (!c.tempdata) {
      ASSERT_EQ(remove_tree(install.root() + "/tempdata"), 1);
    }
    expect_run(
        run_nlsprint({install.root(), "A"}, {"ja_JP.UTF-8", "ja_JP.UTF-8"}), 0,
        "English\n", c.what);
    std::vector<std::string> left;
    if (c.cache_left != nullptr) left.push_back(c.cache_left);
    EXPECT_EQ(install.tempdata(), left) << c.what;
    if (c.cache_left != nullptr) {
      EXPECT_EQ(install.cache(c.cache_left), "") << c.what;
    }
    if (!c.tempdata) {
      EXPECT_FALSE(path_exists(install.root() + "/tempdata")) << c.what;
    }
  }
}

// The message: quotes around a value dropped, texts after the key
// appended, the 4095-character limit, the 255-character key, the empty
// message and the missing key.
TEST_F(Nlsprint, MessageTextQuotesAndAppendedTexts) {
  // Latin-1, so that the appended byte E9 shows as itself.
  REQUIRE_LOCALES("en_US.ISO-8859-1");
  const std::string key_255(255, 'k');
  installation install;
  install.catalog("en",
                  "QUOTED=\"Hello\"\n"
                  "QUOTE=\"\n"
                  "QUOTES=\"\"\n"
                  "EMPTY=\n"
                  "INSIDE=say \"hi\" now\n"
                  "OPENING=\"Hello\n"
                  "CLOSING=Hello\"\n"
                  "PLAIN=Hello\n"
                  "LONG=" +
                      std::string(5000, 'x') +
                      "\n"
                      "NEARLY=" +
                      std::string(4090, 'y') + "\n" + key_255 +
                      "=the first 255 characters\n");
  struct message_case {
    std::vector<std::string> arguments;  // the key and the texts after it
    int status;
    std::string out;
  };
  const message_case cases[] = {
      {{"QUOTED"}, 0, "Hello\n"},
      {{"QUOTE"}, 253, ""},
      {{"QUOTES"}, 253, ""},
      {{"EMPTY"}, 253, ""},
      {{"QUOTES", "only this"}, 0, "only this\n"},
      {{"INSIDE"}, 0, "say \"hi\" now\n"},
      {{"OPENING"}, 0, "Hello\n"},
      {{"CLOSING"}, 0, "Hello\n"},
      {{"PLAIN", "A", "B"}, 0, "HelloAB\n"},
      {{"PLAIN", " \xE9"}, 0, "Hello \xE9\n"},
      {{"LONG"}, 0, std::string(4095, 'x') + "\n"},
      {{"NEARLY", "abc", "defghij"}, 0, std::string(4090, 'y') + "abcde\n"},
      {{key_255 + std::string(45, 'k')}, 0, "the first 255 characters\n"},
      {{"MISSING"}, 245, "Unable to load message: MISSING\n"},
  };
  for (const message_case& c : cases) {
    std::vector<std::string> arguments = {install.root()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    expect_run(run_nlsprint(arguments, {nullptr, "en_US.ISO-8859-1"}), c.status,
               c.out, c.arguments[0].substr(0, 20));
  }
}

TEST_F(Nlsprint, NoCatalogAtAllEndsSilentlyWithMinusTen) {
  installation install;
  install.all_tables();
  expect_run(run_nlsprint({install.root(), "A"}, {"de_DE", "C"}), 246, "",
             "no catalogs");
}

// The run works in bin/, so a relative install directory must still name
// the same files; one too long for the path buffers opens nothing.
TEST_F(Nlsprint, RelativeAndOverlongInstallDirectories) {
  installation install;
  install.table(1252);
  install.catalog("de", "A=relativ\n");
  const fs::path root(install.root());
  process_launch launch =
      nlsprint_launch({root.filename().string(), "A"}, {"de_DE", "C"});
  launch.cwd = root.parent_path().string();
  expect_run(run_process(launch), 0, "relativ\n", "relative install directory");
  EXPECT_EQ(install.tempdata(),
            std::vector<std::string>{".qafnlsdeANSI_X3.4-1968"});

  const std::string overlong = install.root() + "/" + std::string(5000, 'd');
  expect_run(run_nlsprint({overlong, "A"}, {"de_DE", "C"}), 246, "",
             "overlong install directory");
}

// Many runs that find no cache at once: each prints the message, and the
// cache left is whole (on a UTF-8 terminal the cache of an ASCII and
// Latin-1 catalog is the catalog itself), with no temporary file beside.
TEST_F(Nlsprint, ManyFirstRunsAtOnce) {
  REQUIRE_LOCALES("de_DE.UTF-8");
  std::string catalog;
  for (int i = 0; i < 2000; ++i) {
    catalog += "QAFNLS" + std::to_string(10000 + i) + "=Nachricht Nummer " +
               std::to_string(i) +
               " f\xFCr den Test der gleichzeitigen L\xE4ufe\n";
  }
  constexpr int kRuns = 12;
  for (int round = 0; round < 5; ++round) {
    installation install;
    install.table(1252);
    install.catalog("de", catalog);
    const process_launch launch = nlsprint_launch(
        {install.root(), "QAFNLS11999"}, {"de_DE.UTF-8", "de_DE.UTF-8"});
    std::vector<process_result> results(kRuns);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) {
      threads.emplace_back([&, i] {
        ready.fetch_add(1);
        while (ready.load() < kRuns) std::this_thread::yield();
        results[i] = run_process(launch);
      });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kRuns; ++i) {
      expect_run(
          results[i], 0,
          "Nachricht Nummer 1999 f\xC3\xBCr den Test der "
          "gleichzeitigen L\xC3\xA4ufe\n",
          "round " + std::to_string(round) + ", run " + std::to_string(i));
    }
    EXPECT_TRUE(install.cache(".qafnlsdeUTF-8") == catalog)
        << "round " << round;
    EXPECT_EQ(install.tempdata(), std::vector<std::string>{".qafnlsdeUTF-8"});
  }
}

// Damaged tables and catalogs: the program ends by itself with one of its
// statuses, whatever the bytes (the sanitizer build runs this too).
TEST_F(Nlsprint, DamagedTablesAndCatalogsNeverCrash) {
  REQUIRE_LOCALES("ja_JP.UTF-8");
  std::string table;
  ASSERT_TRUE(
      read_file(env_or_empty("NLSPRINT_TABLES") + "/cp942.uni", &table));
  std::mt19937 random(942);
  auto noise = [&random](size_t size) {
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
  };
  // Catalog text in 942 with every kind of byte: lead bytes, half-width
  // katakana, escapes cut short, a key and no value.
  const std::string sound_catalog =
      "A=\x93\xFA\x96\x7B \\u65\n\\u\n=\nB\\\n\xB1\xB2\x81";
  struct damage_case {
    std::string what;
    std::string table;
    std::string catalog;
  };
  std::vector<damage_case> cases = {
      {"table cut after its header", table.substr(0, 80), sound_catalog},
      {"table cut in half", table.substr(0, table.size() / 2), sound_catalog},
      {"table of noise", noise(table.size()), sound_catalog},
      {"empty table", "", sound_catalog},
      {"catalog of noise", table, noise(70000)},
      {"catalog of lead bytes", table, std::string(5000, '\x81')},
      {"catalog of backslashes and u", table, std::string(3000, '\\') + "u"},
  };
  // Tables with one header word or map entry changed.
  for (size_t offset : {0, 4, 8, 16, 40, 80, 84, 200, 600}) {
    std::string damaged = table;
    for (size_t i = offset; i < offset + 4 && i < damaged.size(); ++i) {
      damaged[i] = static_cast<char>(0xFF);
    }
    cases.push_back({"table word at " + std::to_string(offset) + " = FFFFFFFF",
                     damaged, sound_catalog});
  }
  for (const damage_case& c : cases) {
    installation install;
    install.catalog("en", "A=English\n");
    install.catalog("ja", c.catalog);
    ASSERT_TRUE(write_file(install.bin() + "/cp942.uni", c.table));
    const process_result r =
        run_nlsprint({install.root(), "A"}, {"ja_JP.UTF-8", "ja_JP.UTF-8"});
    ASSERT_TRUE(r.started && r.exited) << c.what << "\n" << r.describe();
    EXPECT_TRUE(r.exit_status == 0 || r.exit_status == 245 ||
                r.exit_status == 253)
        << c.what << "\n"
        << r.describe();
    EXPECT_EQ(r.err, "") << c.what;
  }
}

// The sample installation the build lays out: on a UTF-8 terminal every
// language prints each message as its UTF-8 source reads, and English
// where the language lacks a message.
TEST_F(Nlsprint, SampleInstallationPrintsItsSources) {
  REQUIRE_LOCALES("de_DE.UTF-8");
  const std::string sample = env_or_empty("NLSPRINT_SAMPLE");
  const std::string sources = env_or_empty("NLSPRINT_SOURCES");
  ASSERT_FALSE(sample.empty() || sources.empty());

  // "KEY=value" lines of a source; the sample texts use no escapes.
  auto messages = [&sources](const std::string& language) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::string text;
    EXPECT_TRUE(
        read_file(sources + "/" + language + ".properties.utf8", &text));
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      const size_t equals = line.find('=');
      if (line.empty() || line[0] == '#' || equals == std::string::npos) {
        continue;
      }
      std::string value = line.substr(equals + 1);
      if (!value.empty() && value.back() == '"') value.pop_back();
      if (!value.empty() && value.front() == '"') value.erase(0, 1);
      entries.emplace_back(line.substr(0, equals), value);
    }
    return entries;
  };
  const auto english = messages("en");
  ASSERT_FALSE(english.empty());

  installation install;
  std::error_code ec;
  fs::copy(sample, install.root(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing,
           ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::string binary = install.bin() + "/nlsprint";

  const std::pair<const char*, const char*> languages[] = {
      {"en", "en_US"}, {"de", "de_DE"}, {"es", "es_ES"},   {"fr", "fr_FR"},
      {"ja", "ja_JP"}, {"ko", "ko_KR"}, {"zhCN", "zh_CN"}, {"zhTW", "zh_TW"}};
  for (const auto& [language, lang] : languages) {
    const auto own = messages(language);
    for (const auto& [key, english_text] : english) {
      std::string text = english_text;
      for (const auto& entry : own) {
        if (entry.first == key) text = entry.second;
      }
      const process_result r = run_process(nlsprint_launch(
          {install.root(), key, "/etc"}, {lang, "de_DE.UTF-8"}, binary));
      expect_run(r, 0, text + "/etc\n", std::string(language) + " " + key);
    }
  }
}

}  // namespace
