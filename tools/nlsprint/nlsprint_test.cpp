// nlsprint end to end: the real program in a temporary installation, under
// real locales compiled for the tests (LOCPATH). The tests read these
// variables (set by CTest):
//   NLSPRINT          the program
//   NLSPRINT_TABLES   the build's code page tables, cp<n>.uni
//   NLSPRINT_LOCALES  the compiled locales
//   NLSPRINT_SAMPLE   the build's sample installation
//   NLSPRINT_SOURCES  the sample catalogs' UTF-8 sources
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <locale.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/environment.h"
#include "testing/files.h"
#include "testing/process_runner_posix.h"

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
const uint32_t TABLES[] = {1252, 942, 949, 950, 1381};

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
             << " (the build compiles it: test_locales)";        \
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
    for (uint32_t code_page : TABLES) table(code_page);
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
  temp_folder dir_;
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

// The locale variables decide the codeset of a run as setting every
// category of the environment's locale does (the C library doing that in
// this process is the oracle), whichever of them are set, to a locale or
// to none; LANG alone picks the language. The cache is named after that
// codeset and the message printed in it: "caf\u00e9" as UTF-8, as Latin-1,
// or with "?" in the C locale.
TEST_F(Nlsprint, LocaleVariablesDecideAsSettingEveryCategoryDoes) {
  REQUIRE_LOCALES("de_DE.UTF-8", "en_US.ISO-8859-1");
  installation install;
  install.table(1252);
  install.catalog("de", "K=caf\xE9\n");
  install.catalog("fr", "K=caf\xE9\n");
  install.catalog("en", "K=caf\xE9\n");
  struct variable {
    const char* name;
    const char* value;
  };
  struct locale_case {
    std::vector<variable> variables;
    const char* language;
  };
  const locale_case cases[] = {
      {{}, "en"},
      {{{"LANG", "de_DE.UTF-8"}}, "de"},
      {{{"LC_ALL", "de_DE.UTF-8"}}, "en"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}}, "de"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "xx_XX.UTF-8"}}, "de"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "en_US.ISO-8859-1"}}, "de"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_CTYPE", "en_US.ISO-8859-1"}}, "de"},
      {{{"LANG", "de_XX"}, {"LC_CTYPE", "de_DE.UTF-8"}}, "de"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_CTYPE", "xx_XX"}}, "de"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "xx_XX"}}, "de"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "../de_DE.UTF-8"}}, "de"},
      {{{"LANG", "de_DE.utf8"}, {"LC_PAPER", "de_DE.UTF-8"}}, "de"},
      {{{"LANG", "fr_FR"}, {"LC_ALL", "en_US.ISO-8859-1"},
        {"LANGUAGE", "de"}},
       "fr"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_COLLATE", "C"},
        {"LC_IDENTIFICATION", "en_US.ISO-8859-1"}},
       "de"},
  };
  const char* const LOCALE_VARIABLES[] = {
      "LC_ALL",      "LANG",        "LANGUAGE",     "LC_CTYPE",
      "LC_MESSAGES", "LC_NUMERIC",  "LC_TIME",      "LC_COLLATE",
      "LC_MONETARY", "LC_PAPER",    "LC_NAME",      "LC_ADDRESS",
      "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};
  for (const locale_case& c : cases) {
    std::string what;
    process_launch launch;
    launch.argv = {program(), install.root(), "K"};
    launch.env = {"LOCPATH=" + env_or_empty("NLSPRINT_LOCALES")};
    for (const variable& v : c.variables) {
      launch.env.push_back(std::string(v.name) + "=" + v.value);
      what += std::string(v.name) + "=" + v.value + " ";
    }

    // The oracle: this process with the same variables sets every
    // category and reads the codeset, and shows the message in it.
    std::string codeset;
    std::string out;
    {
      scoped_env env("LOCPATH", env_or_empty("NLSPRINT_LOCALES").c_str());
      for (const char* name : LOCALE_VARIABLES) env.set(name, nullptr);
      for (const variable& v : c.variables) env.set(v.name, v.value);
      setlocale(LC_ALL, "C");
      setlocale(LC_ALL, "");
      codeset = nl_langinfo(CODESET);
      for (wchar_t character : std::wstring(L"caf\u00e9\n")) {
        char bytes[MB_LEN_MAX];
        const int length = wctomb(bytes, character);
        out += length < 0 ? std::string("?") : std::string(bytes, length);
      }
      setlocale(LC_ALL, "C");
    }
    const std::string cache =
        std::string(".qafnls") + c.language + codeset;
    expect_run(run_process(launch), 0, out, what);
    EXPECT_EQ(install.tempdata(), std::vector<std::string>{cache}) << what;
    ASSERT_EQ(unlink(install.cache_path(cache).c_str()), 0) << what;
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

// How the cache's folder behaves for a run, set up in the child before the
// program starts.
struct cache_folder_setup {
  // Makes the kernel refuse unnamed files (O_TMPFILE) with EOPNOTSUPP, as
  // file systems without them (vfat, NFS) do, so that the program writes
  // its cache under a temporary name.
  bool no_unnamed_files = false;
  // Makes linkat refuse AT_EMPTY_PATH with ENOENT, as kernels before 6.10
  // do for a caller without CAP_DAC_READ_SEARCH, so that the program links
  // its unnamed file through /proc/self/fd.
  bool no_linking_by_descriptor = false;
  // Makes the kernel refuse to create files by name (O_CREAT) with EACCES,
  // so that a cache can only appear through a linked unnamed file.
  bool no_named_files = false;
  // A file-size limit in bytes (RLIMIT_FSIZE), 0 for none. SIGXFSZ keeps
  // its default action: the program itself must turn it into an error.
  rlim_t file_size_limit = 0;
};

// The ways a cache reaches its name, each run by the tests below.
// With unnamed files, no file is ever created by name.
struct cache_way {
  const char* what;
  bool no_unnamed_files;
  bool no_linking_by_descriptor;
  bool no_named_files;
};
const cache_way CACHE_WAYS[] = {
    {"unnamed file linked by its descriptor", false, false, true},
    {"unnamed file linked through /proc", false, true, true},
    {"temporary name", true, false, false},
};

cache_folder_setup setup_for(const cache_way& way) {
  cache_folder_setup setup;
  setup.no_unnamed_files = way.no_unnamed_files;
  setup.no_linking_by_descriptor = way.no_linking_by_descriptor;
  setup.no_named_files = way.no_named_files;
  return setup;
}

// One seccomp rule: the system call nr fails with error when its argument
// argument has any of bits set.
struct refusal {
  uint32_t nr;
  uint32_t argument;
  uint32_t bits;
  uint32_t error;
};

// Installs a seccomp filter of the refusals; every other call is allowed.
int refuse(const std::vector<refusal>& refusals) {
#if defined(__x86_64__)
  constexpr uint32_t ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t ARCH = AUDIT_ARCH_AARCH64;
#else
#error "refuse: add this machine's audit architecture"
#endif
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ARCH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  // Each rule is five instructions; a mismatch jumps to the next rule. The
  // low 32 bits of an argument come first (little-endian).
  for (const refusal& r : refusals) {
    const sock_filter rule[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, r.nr, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                 static_cast<uint32_t>(offsetof(seccomp_data, args) +
                                       8 * r.argument)),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, r.bits, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (r.error & 0xFFFF)),
    };
    filter.insert(filter.end(), std::begin(rule), std::end(rule));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program = {static_cast<unsigned short>(filter.size()),
                        filter.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return 0;
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

int apply_cache_folder_setup(void* arg) {
  const cache_folder_setup* setup = static_cast<cache_folder_setup*>(arg);
  if (setup->file_size_limit != 0) {
    const rlimit limit = {setup->file_size_limit, setup->file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 0;
  }
  std::vector<refusal> refusals;
  if (setup->no_unnamed_files) {
    // __O_TMPFILE, the bit that O_TMPFILE adds to O_DIRECTORY.
    constexpr uint32_t TMPFILE_BIT = O_TMPFILE & ~O_DIRECTORY;
    refusals.push_back({__NR_openat, 2, TMPFILE_BIT, EOPNOTSUPP});
#ifdef __NR_open
    refusals.push_back({__NR_open, 1, TMPFILE_BIT, EOPNOTSUPP});
#endif
  }
  if (setup->no_linking_by_descriptor) {
    refusals.push_back({__NR_linkat, 4, AT_EMPTY_PATH, ENOENT});
  }
  if (setup->no_named_files) {
    refusals.push_back({__NR_openat, 2, O_CREAT, EACCES});
#ifdef __NR_open
    refusals.push_back({__NR_open, 1, O_CREAT, EACCES});
#endif
#ifdef __NR_creat
    refusals.push_back({__NR_creat, 1, 0xFFFFFFFF, EACCES});
#endif
  }
  return refusals.empty() || refuse(refusals);
}

// Each refusal does what the tests rely on, and nothing else.
TEST(CacheFolderSetup, RefusesOnlyWhatItIsAskedTo) {
  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_TRUE(write_file(dir.file("existing"), "x"));
  struct refusal_case {
    cache_folder_setup setup;
    int tmpfile_error;        // 0: O_TMPFILE opens
    int by_descriptor_error;  // 0: linkat with AT_EMPTY_PATH links
    int create_error;         // 0: a file is created by name
  };
  const refusal_case cases[] = {
      {{true, false, false, 0}, EOPNOTSUPP, 0, 0},
      {{false, true, false, 0}, 0, ENOENT, 0},
      {{false, false, true, 0}, 0, 0, EACCES},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const refusal_case& c = cases[i];
    const pid_t pid = fork();
    if (pid == 0) {
      if (!apply_cache_folder_setup(
              const_cast<cache_folder_setup*>(&c.setup))) {
        _exit(10);
      }
      const int unnamed = open(dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
      if ((unnamed < 0 ? errno : 0) != c.tmpfile_error) _exit(11);
      const int existing = open(dir.file("existing").c_str(), O_RDONLY);
      if (existing < 0) _exit(12);
      const std::string link = dir.file("link" + std::to_string(i));
      const int linked =
          linkat(existing, "", AT_FDCWD, link.c_str(), AT_EMPTY_PATH);
      if ((linked != 0 ? errno : 0) != c.by_descriptor_error) _exit(13);
      const std::string named = dir.file("named" + std::to_string(i));
      const int created = open(named.c_str(), O_WRONLY | O_CREAT, 0600);
      if ((created < 0 ? errno : 0) != c.create_error) _exit(14);
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "case " << i << ": 10 no filter, 11 O_TMPFILE, 12 no plain open, "
        << "13 linkat by descriptor, 14 creation by name";
  }
}

// Many runs that find no cache at once: each prints the message, and the
// cache left is whole (on a UTF-8 terminal the cache of an ASCII and
// Latin-1 catalog is the catalog itself), with no temporary file beside;
// whichever way the cache reaches its name.
TEST_F(Nlsprint, ManyFirstRunsAtOnce) {
  REQUIRE_LOCALES("de_DE.UTF-8");
  std::string catalog;
  for (int i = 0; i < 2000; ++i) {
    catalog += "QAFNLS" + std::to_string(10000 + i) + "=Nachricht Nummer " +
               std::to_string(i) +
               " f\xFCr den Test der gleichzeitigen L\xE4ufe\n";
  }
  constexpr int RUNS = 12;
  for (const cache_way& way : CACHE_WAYS) {
    cache_folder_setup setup = setup_for(way);
    for (int round = 0; round < 5; ++round) {
      installation install;
      install.table(1252);
      install.catalog("de", catalog);
      process_launch launch = nlsprint_launch({install.root(), "QAFNLS11999"},
                                              {"de_DE.UTF-8", "de_DE.UTF-8"});
      launch.child_setup = apply_cache_folder_setup;
      launch.child_setup_arg = &setup;
      std::vector<process_result> results(RUNS);
      std::atomic<int> ready{0};
      std::vector<std::thread> threads;
      for (int i = 0; i < RUNS; ++i) {
        threads.emplace_back([&, i] {
          ready.fetch_add(1);
          while (ready.load() < RUNS) std::this_thread::yield();
          results[i] = run_process(launch);
        });
      }
      for (std::thread& t : threads) t.join();
      for (int i = 0; i < RUNS; ++i) {
        expect_run(results[i], 0,
                   "Nachricht Nummer 1999 f\xC3\xBCr den Test der "
                   "gleichzeitigen L\xC3\xA4ufe\n",
                   std::string(way.what) + ", round " + std::to_string(round) +
                       ", run " + std::to_string(i));
      }
      EXPECT_TRUE(install.cache(".qafnlsdeUTF-8") == catalog)
          << way.what << ", round " << round;
      EXPECT_EQ(install.tempdata(), std::vector<std::string>{".qafnlsdeUTF-8"})
          << way.what;
    }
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

// A first run killed at a moment: started, then SIGKILL after delay.
// Returns 1 when the program had ended by itself before the kill.
int run_killed_after(const process_launch& launch,
                     std::chrono::microseconds delay) {
  std::vector<char*> argv;
  for (const std::string& a : launch.argv)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : launch.env)
    envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    if (launch.child_setup != nullptr &&
        !launch.child_setup(launch.child_setup_arg)) {
      _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (pid < 0) return 0;
  const timespec pause = {static_cast<time_t>(delay.count() / 1000000),
                          static_cast<long>(delay.count() % 1000000) * 1000};
  nanosleep(&pause, nullptr);
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status);
}

// A German catalog of many messages, for builds that take a while; on a
// UTF-8 terminal its cache is the catalog itself (ASCII and Latin-1).
std::string large_german_catalog(int messages) {
  std::string catalog;
  for (int i = 0; i < messages; ++i) {
    catalog += "QAFNLS" + std::to_string(100000 + i) + "=Nachricht " +
               std::to_string(i) +
               " \xFC"
               "ber einen abgebrochenen Lauf\n";
  }
  return catalog;
}

// The names in tempdata/ other than the cache.
std::vector<std::string> leftovers(const installation& install,
                                   const std::string& cache_name) {
  std::vector<std::string> names = install.tempdata();
  names.erase(std::remove(names.begin(), names.end(), cache_name), names.end());
  return names;
}

// First runs killed with SIGKILL at random moments of their cache build, a
// few in a row: a cache left under the cache's name is always whole, the
// next run prints the message, and after it nothing but the cache is in
// tempdata/. With unnamed files a killed run leaves nothing at all; without
// them, its temporary stays until the next build removes it.
TEST_F(Nlsprint, RunsKilledWhileBuildingTheCacheLeaveNoCutCache) {
  REQUIRE_LOCALES("de_DE.UTF-8");
  constexpr int MESSAGES = 30000;
  constexpr int ROUNDS = 10;
  constexpr int KILLS_PER_ROUND = 4;
  const std::string catalog = large_german_catalog(MESSAGES);
  const std::string key = "QAFNLS" + std::to_string(100000 + MESSAGES - 1);
  const std::string expected = "Nachricht " + std::to_string(MESSAGES - 1) +
                               " \xC3\xBC"
                               "ber einen abgebrochenen Lauf\n";
  const std::string cache_name = ".qafnlsdeUTF-8";
  unsigned seed = 0;
  for (const cache_way& way : CACHE_WAYS) {
    const std::string mode = way.what;
    const bool unnamed_files = !way.no_unnamed_files;
    cache_folder_setup setup = setup_for(way);
    installation install;
    install.table(1252);
    install.catalog("de", catalog);
    process_launch launch =
        nlsprint_launch({install.root(), key}, {"de_DE.UTF-8", "de_DE.UTF-8"});
    launch.child_setup = apply_cache_folder_setup;
    launch.child_setup_arg = &setup;

    // How long a whole first run takes here (the middle one of three):
    // the kill moments spread over it and half as much again, since runs
    // vary with the machine's load.
    std::vector<std::chrono::microseconds> whole_runs;
    for (int run = 0; run < 3; ++run) {
      const auto start = std::chrono::steady_clock::now();
      expect_run(run_process(launch), 0, expected,
                 mode + ", a whole first run");
      whole_runs.push_back(
          std::chrono::duration_cast<std::chrono::microseconds>(
              std::chrono::steady_clock::now() - start));
      ASSERT_EQ(remove_tree(install.cache_path(cache_name)), 1);
    }
    std::sort(whole_runs.begin(), whole_runs.end());
    const std::chrono::microseconds whole_run = whole_runs[1];

    std::mt19937 random(++seed);
    std::uniform_int_distribution<long> moment(0, whole_run.count() * 3 / 2);
    int ended_by_itself = 0, cache_after_kill = 0, leftover_after_kill = 0;
    for (int round = 0; round < ROUNDS; ++round) {
      for (int kill_number = 0; kill_number < KILLS_PER_ROUND; ++kill_number) {
        const std::string what = mode + ", round " + std::to_string(round) +
                                 ", kill " + std::to_string(kill_number);
        ended_by_itself +=
            run_killed_after(launch, std::chrono::microseconds(moment(random)));
        if (path_exists(install.cache_path(cache_name))) {
          ++cache_after_kill;
          EXPECT_TRUE(install.cache(cache_name) == catalog)
              << what << ": the cache left is not whole";
        }
        const std::vector<std::string> left = leftovers(install, cache_name);
        if (!left.empty()) ++leftover_after_kill;
        if (unnamed_files) {
          EXPECT_EQ(left, std::vector<std::string>{}) << what;
        }
        for (const std::string& name : left) {
          EXPECT_EQ(name.rfind(cache_name + ".", 0), 0u)
              << what << ": " << name;
        }
      }
      const std::string what = mode + ", round " + std::to_string(round);
      expect_run(run_process(launch), 0, expected, what + ", the next run");
      EXPECT_EQ(install.tempdata(), std::vector<std::string>{cache_name})
          << what;
      EXPECT_TRUE(install.cache(cache_name) == catalog) << what;
      ASSERT_EQ(remove_tree(install.cache_path(cache_name)), 1);
    }
    // Figures, to see which moments the kills met.
    std::cout << "[ figures  ] " << mode << ": whole first run "
              << whole_run.count() << " us; of " << ROUNDS * KILLS_PER_ROUND
              << " runs killed, " << ended_by_itself
              << " had ended by themselves, " << cache_after_kill
              << " left a whole cache, " << leftover_after_kill
              << " left a temporary\n";
  }
}

// The result of a run in a private mount namespace with a small tmpfs over
// tempdata/, and what tempdata/ held after it.
struct full_disk_result {
  process_result run;
  std::vector<std::string> tempdata;
  std::string failure;
};

// Runs launch in a child that has a mount namespace of its own with a
// tmpfs of size_kib KiB over install's tempdata/; the mount goes with the
// child. Needs root.
full_disk_result run_on_small_tmpfs(const installation& install,
                                    const process_launch& launch,
                                    int size_kib) {
  full_disk_result result;
  temp_folder report_dir;
  const std::string report = report_dir.file("report");
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string tempdata = install.root() + "/tempdata";
    const std::string options = "size=" + std::to_string(size_kib) + "k";
    std::string out;
    if (unshare(CLONE_NEWNS) != 0) {
      out = "unshare: " + std::string(strerror(errno));
    } else if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      out = "mount private: " + std::string(strerror(errno));
    } else if (mount("tmpfs", tempdata.c_str(), "tmpfs", 0, options.c_str()) !=
               0) {
      out = "mount tmpfs: " + std::string(strerror(errno));
    } else {
      const process_result r = run_process(launch);
      out = "ok\n" +
            std::to_string(r.started && r.exited ? r.exit_status : -1) + "\n" +
            std::to_string(r.out.size()) + "\n" + r.out +
            std::to_string(r.err.size()) + "\n" + r.err;
      for (const std::string& name : install.tempdata()) out += name + "\n";
    }
    _exit(write_file(report, out) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::string text;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      !read_file(report, &text)) {
    result.failure = "the namespace child failed";
    return result;
  }
  if (text.compare(0, 3, "ok\n") != 0) {
    result.failure = text;
    return result;
  }
  // ok, status, out size, out, err size, err, then one name a line.
  size_t at = 3;
  auto line = [&text, &at]() {
    const size_t end = text.find('\n', at);
    const std::string l = text.substr(at, end - at);
    at = end + 1;
    return l;
  };
  result.run.started = result.run.exited = true;
  result.run.exit_status = std::stoi(line());
  const size_t out_size = std::stoul(line());
  result.run.out = text.substr(at, out_size);
  at += out_size;
  const size_t err_size = std::stoul(line());
  result.run.err = text.substr(at, err_size);
  at += err_size;
  while (at < text.size()) result.tempdata.push_back(line());
  return result;
}

// A cache that cannot be written whole, on a full disk (ENOSPC) or past a
// file-size limit (EFBIG): the English text with status 0, and neither a
// cache nor a temporary, with and without unnamed files. Every later run
// tries again, and builds the cache once there is room.
TEST_F(Nlsprint, CacheThatCannotBeWrittenWholeLeavesNothing) {
  REQUIRE_LOCALES("de_DE.UTF-8");
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root for a mount namespace with a small tmpfs";
  }
  const std::string catalog = large_german_catalog(2000);  // about 100 KB
  const std::string key = "QAFNLS101999";
  const std::string german =
      "Nachricht 1999 \xC3\xBC"
      "ber einen abgebrochenen Lauf\n";
  struct full_case {
    const char* what;
    bool small_tmpfs;  // else a file-size limit
  };
  const full_case fulls[] = {{"full disk", true}, {"file-size limit", false}};
  for (const full_case& full : fulls) {
    for (const cache_way& way : CACHE_WAYS) {
      const std::string what = std::string(full.what) + ", " + way.what;
      installation install;
      install.table(1252);
      install.catalog("de", catalog);
      install.catalog("en", key + "=English\n");
      cache_folder_setup setup = setup_for(way);
      if (!full.small_tmpfs) setup.file_size_limit = 16384;
      process_launch launch = nlsprint_launch({install.root(), key},
                                              {"de_DE.UTF-8", "de_DE.UTF-8"});
      launch.child_setup = apply_cache_folder_setup;
      launch.child_setup_arg = &setup;
      if (full.small_tmpfs) {
        const full_disk_result r = run_on_small_tmpfs(install, launch, 16);
        ASSERT_EQ(r.failure, "") << what;
        expect_run(r.run, 0, "English\n", what);
        EXPECT_EQ(r.tempdata, std::vector<std::string>{}) << what;
      } else {
        for (int run = 0; run < 2; ++run) {
          expect_run(run_process(launch), 0, "English\n",
                     what + ", run " + std::to_string(run));
          EXPECT_EQ(install.tempdata(), std::vector<std::string>{}) << what;
        }
      }
      // With room, the same installation gets its cache.
      setup.file_size_limit = 0;
      expect_run(run_process(launch), 0, german, what + ", then with room");
      EXPECT_EQ(install.tempdata(), std::vector<std::string>{".qafnlsdeUTF-8"})
          << what;
    }
  }
}

// A build removes the temporaries that ended runs left under the cache's
// temporary names, and nothing else: not a live process's, not a symbolic
// link (nor what it points at), not another cache's, not a name that only
// looks alike. The same with and without unnamed files.
TEST_F(Nlsprint, BuildRemovesOnlyTemporariesOfEndedRuns) {
  REQUIRE_LOCALES("de_DE.UTF-8");
  // A process id whose process has ended.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child);
  const std::string live = std::to_string(getpid());
  const std::string cache_name = ".qafnlsdeUTF-8";
  struct planted {
    std::string name;
    char kind;  // 'f' file, 'l' symbolic link to target, 'd' folder
    bool removed;
  };
  const std::vector<planted> plants = {
      {cache_name + "." + dead, 'f', true},
      {cache_name + "." + live, 'f', false},
      {cache_name + ".1", 'f', false},  // init, alive
      {".qafnlsdeUTF-8x." + dead, 'f', false},
      {".qafnlsjaUTF-8." + dead, 'f', false},
      {cache_name + ".0" + dead, 'f', false},
      {cache_name + "." + dead + "x", 'f', false},
      {cache_name + ".-" + dead, 'f', false},
      {cache_name + ".", 'f', false},
      {cache_name + ".99999999999999999999", 'f', false},
  };
  for (const cache_way& way : CACHE_WAYS) {
    const std::string mode = way.what;
    installation install;
    install.table(1252);
    install.catalog("de", "A=gebaut\n");
    const std::string target = install.root() + "/target";
    ASSERT_TRUE(write_file(target, "keep"));
    std::vector<std::string> kept = {cache_name};
    for (const planted& p : plants) {
      ASSERT_TRUE(write_file(install.cache_path(p.name), "old")) << p.name;
      if (!p.removed) kept.push_back(p.name);
    }
    // A link and a folder under dead temporary names of another length.
    const std::string link_dead = cache_name + ".2147483646";
    ASSERT_EQ(symlink(target.c_str(), install.cache_path(link_dead).c_str()),
              0);
    ASSERT_TRUE(make_dirs(install.cache_path(cache_name + ".2147483645")));
    kept.push_back(link_dead);
    kept.push_back(cache_name + ".2147483645");
    std::sort(kept.begin(), kept.end());

    cache_folder_setup setup = setup_for(way);
    process_launch launch =
        nlsprint_launch({install.root(), "A"}, {"de_DE.UTF-8", "de_DE.UTF-8"});
    launch.child_setup = apply_cache_folder_setup;
    launch.child_setup_arg = &setup;
    expect_run(run_process(launch), 0, "gebaut\n", mode);
    EXPECT_EQ(install.tempdata(), kept) << mode;
    std::string target_bytes;
    EXPECT_TRUE(read_file(target, &target_bytes));
    EXPECT_EQ(target_bytes, "keep") << mode;
  }
}

// A name at the cache's place that does not open (a link to nowhere) is
// replaced by a whole cache, never written through: what it points at is
// not created, and no temporary stays.
TEST_F(Nlsprint, CacheNameThatDoesNotOpenIsReplaced) {
  REQUIRE_LOCALES("de_DE.UTF-8");
  for (const cache_way& way : CACHE_WAYS) {
    installation install;
    install.table(1252);
    install.catalog("de", "A=ersetzt\n");
    const std::string nowhere = install.root() + "/nowhere";
    ASSERT_EQ(
        symlink(nowhere.c_str(), install.cache_path(".qafnlsdeUTF-8").c_str()),
        0);
    cache_folder_setup setup = setup_for(way);
    process_launch launch =
        nlsprint_launch({install.root(), "A"}, {"de_DE.UTF-8", "de_DE.UTF-8"});
    launch.child_setup = apply_cache_folder_setup;
    launch.child_setup_arg = &setup;
    expect_run(run_process(launch), 0, "ersetzt\n", way.what);
    EXPECT_EQ(install.tempdata(), std::vector<std::string>{".qafnlsdeUTF-8"})
        << way.what;
    EXPECT_FALSE(fs::is_symlink(install.cache_path(".qafnlsdeUTF-8")))
        << way.what;
    EXPECT_EQ(install.cache(".qafnlsdeUTF-8"), "A=ersetzt\n") << way.what;
    EXPECT_FALSE(path_exists(nowhere)) << way.what;
  }
}

}  // namespace
