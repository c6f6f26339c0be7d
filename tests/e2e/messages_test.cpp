// Localized messages: the client finds tarvo.properties next to its
// executable in the folder of the user's language, prints the text in the
// console's code page, and falls back to the key on standard error.
//
// Each test runs a copy of the client in a folder of its own, with the
// build's catalogs and code page tables or with catalogs made here. The
// user's language and code page come from the locale of the run: natively
// LC_ALL with the locales the build compiles (TARVO_E2E_LOCALES), under Wine
// the same Unix locale, from which Wine takes its language and ANSI code
// page. Expected bytes are the UTF-8 texts below converted by glibc's iconv
// into the console's character set.
#include <errno.h>
#include <iconv.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/files.h"
#include "tests/e2e/e2e_fixture.h"

namespace {

// A locale of the run and the character set its console receives.
struct console {
  const char* locale;   // LC_ALL; nullptr: the suite's own (LANG=C)
  const char* charset;  // iconv's name of what the console receives
};

// One language of the shipped catalogs: its consoles, natively and under
// Wine, and a few of its texts.
struct language_case {
  const char* code;
  console native;
  console wine;
  const char* connect_failed;  // QAFNLS112
  const char* usage;           // QAFNLS117
  const char* help_first_line;
  const char* help_last_line;
};

// English natively: an ISO 8859-1 locale, whose ANSI code page is 1252, so
// the text goes through the C library's wide print. German natively: UTF-8,
// converted by the system. Japanese: Shift-JIS natively (code page 932,
// through the 942 table), code page 932 under Wine. Under Wine, German and
// English have code page 1252.
const language_case LANGUAGES[] = {
    {"en",
     {"en_US.ISO-8859-1", "ISO-8859-1"},
     {nullptr, "CP1252"},
     "Could not connect to the management server. Make sure that it is "
     "running.",
     "Usage:\n"
     "  tarvo [-prompt] [-c] [-user <name>] [-pw <password>]\n"
     "        <command> [<argument>...]\n"
     "  tarvo [-prompt] -d\n"
     "  tarvo -h",
     "Runs a command on the management server of this computer.",
     "  CLIPROMPT=TRUE    always ask, as with -prompt"},
    {"de",
     {"de_DE.UTF-8", "UTF-8"},
     {"de_DE.UTF-8", "CP1252"},
     "Keine Verbindung zum Verwaltungsserver m\xC3\xB6glich. Pr\xC3\xBC"
     "fen Sie, ob er l\xC3\xA4uft.",
     "Aufruf:\n"
     "  tarvo [-prompt] [-c] [-user <Name>] [-pw <Kennwort>]\n"
     "        <Befehl> [<Argument>...]\n"
     "  tarvo [-prompt] -d\n"
     "  tarvo -h",
     "F\xC3\xBChrt einen Befehl auf dem Verwaltungsserver dieses Computers "
     "aus.",
     "  CLIPROMPT=TRUE    immer abfragen, wie mit -prompt"},
    {"ja",
     {"ja_JP.SHIFT_JIS", "SHIFT_JIS"},
     {"ja_JP.UTF-8", "CP932"},
     u8"管理サーバーに接続できませんでした。管理サーバーが実行中であることを"
     u8"確認してください。",
     u8"使用法:\n"
     u8"  tarvo [-prompt] [-c] [-user <ユーザー名>] [-pw <パスワード>]\n"
     u8"        <コマンド> [<引数>...]\n"
     u8"  tarvo [-prompt] -d\n"
     u8"  tarvo -h",
     u8"このコンピューターの管理サーバーでコマンドを実行します。",
     nullptr},
};

// UTF-8 text in another character set; "" with *ok false when iconv
// cannot convert all of it.
std::string converted(const std::string& utf8, const char* charset, bool* ok) {
  *ok = false;
  iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == (iconv_t)-1) return "";
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* at = &out[0];
  size_t out_left = out.size();
  const size_t done = iconv(cd, &in, &in_left, &at, &out_left);
  iconv_close(cd);
  if (done == (size_t)-1 || in_left != 0) return "";
  out.resize(out.size() - out_left);
  *ok = true;
  return out;
}

class Messages : public E2eTest {
 protected:
  // The folder of the client that the suite tests: the build's bin folder,
  // with the catalogs (<code>/tarvo.properties) and tables (CP<n>.UNI).
  static std::string build_bin() {
    const char* client = getenv("TARVO_E2E_CLIENT");
    std::string path = client != nullptr ? client : "";
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
  }

  // A new folder with a copy of the client and the given files (paths
  // relative to the folder); returns the client's path, "" on failure.
  std::string client_with(
      const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string folder = env.scratch("localized");
    const std::string client = env.client();
    const std::string copy = folder + client.substr(client.rfind('/'));
    if (!copy_file(client, copy) || chmod(copy.c_str(), 0755) != 0) return "";
    for (const auto& file : files) {
      const size_t slash = file.first.rfind('/');
      if (slash != std::string::npos &&
          !make_dirs(folder + "/" + file.first.substr(0, slash))) {
        return "";
      }
      if (!write_file(folder + "/" + file.first, file.second)) return "";
    }
    return copy;
  }

  // The shipped catalogs of the languages and every table of the build.
  std::vector<std::pair<std::string, std::string>> shipped_files(
      bool with_tables) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const language_case& language : LANGUAGES) {
      const std::string name = std::string(language.code) + "/tarvo.properties";
      std::string bytes;
      EXPECT_TRUE(read_file(build_bin() + "/" + name, &bytes))
          << build_bin() + "/" + name << " (the build makes the catalogs)";
      files.push_back({name, bytes});
    }
    if (!with_tables) return files;
    for (const char* table : {"CP850.UNI", "CP1252.UNI", "CP942.UNI"}) {
      std::string bytes;
      EXPECT_TRUE(read_file(build_bin() + "/" + table, &bytes))
          << build_bin() + "/" + table;
      files.push_back({table, bytes});
    }
    return files;
  }

  const console& console_of(const language_case& language) const {
    return env.under_wine() ? language.wine : language.native;
  }

  // A run of the client at program in the locale; with debug, the log is on.
  client_run run_in(const std::string& program, const char* locale,
                    std::vector<std::string> args, bool debug = false) {
    client_run run;
    run.program = program;
    run.args = std::move(args);
    const char* locales = getenv("TARVO_E2E_LOCALES");
    if (locale != nullptr) {
      run.env.push_back(std::string("LC_ALL=") + locale);
      if (locales != nullptr)
        run.env.push_back(std::string("LOCPATH=") + locales);
    }
    if (debug) run.env.push_back("TARVO_DEBUG=");
    return run;
  }

  // Skips when the locale was not compiled (no localedef on the machine).
  bool have_locale(const char* locale) {
    if (locale == nullptr) return true;
    const char* locales = getenv("TARVO_E2E_LOCALES");
    struct stat info;
    return locales != nullptr &&
           stat((std::string(locales) + "/" + locale).c_str(), &info) == 0;
  }

  // The text as the console of the language receives it, with a line end.
  std::string expected(const std::string& utf8, const console& to) {
    bool ok = false;
    const std::string bytes = converted(shown(utf8 + "\n"), to.charset, &ok);
    EXPECT_TRUE(ok) << "iconv cannot convert the expected text to "
                    << to.charset;
    return bytes;
  }

  std::vector<std::string> log() {
    std::string text;
    if (!read_file(env.log_file(), &text)) return {};
    return log_lines(text);
  }

  // Whether some line of the debug log ends with the message of
  // print_message.
  bool logged(const std::string& message) {
    const std::string tail =
        " " + message + " ::method=print_message ::loggername=tarvo";
    for (const std::string& line : log()) {
      if (line.size() >= tail.size() &&
          line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
        return true;
      }
    }
    return false;
  }
};

// The usage after a command line that is not accepted goes to standard
// error, the help to standard output; a refused connection prints QAFNLS112
// on standard error. All three in each language, as the console's bytes.
TEST_F(Messages, ShippedCatalogsInTheConsolesCodePage) {
  const std::string client = client_with(shipped_files(true));
  ASSERT_FALSE(client.empty());
  for (const language_case& language : LANGUAGES) {
    SCOPED_TRACE(language.code);
    const console& to = console_of(language);
    if (!have_locale(to.locale)) {
      ADD_FAILURE() << "locale " << to.locale << " was not compiled";
      continue;
    }
    process_result usage = env.run(run_in(client, to.locale, {}));
    EXPECT_EQ(usage.exit_status, 1) << usage.describe();
    EXPECT_EQ(usage.out, "") << usage.describe();
    EXPECT_EQ(usage.err, expected(language.usage, to)) << usage.describe();

    process_result help = env.run(run_in(client, to.locale, {"-h"}));
    EXPECT_EQ(help.exit_status, 0) << help.describe();
    EXPECT_EQ(help.err, "") << help.describe();
    const std::string head = expected(
        std::string(language.usage) + "\n\n" + language.help_first_line, to);
    EXPECT_EQ(help.out.compare(0, head.size(), head), 0)
        << printable(help.out.substr(0, head.size())) << "\n"
        << printable(head);
    if (language.help_last_line != nullptr) {
      const std::string tail = expected(language.help_last_line, to);
      ASSERT_GE(help.out.size(), tail.size());
      EXPECT_EQ(help.out.substr(help.out.size() - tail.size()), tail)
          << printable(help.out);
    }

    process_result refused = run_offline(run_in(client, to.locale, {"cmd"}));
    EXPECT_EQ(refused.exit_status, 125) << refused.describe();
    EXPECT_EQ(refused.err, expected(language.connect_failed, to))
        << refused.describe();
  }
}

// The catalog of the language "zh_CN" is searched in zh_CN/, zh/, the
// executable's own folder and en/, in this order; "en" skips the second
// candidate. Each catalog here says which it is.
TEST_F(Messages, CatalogCandidatesInOrder) {
  struct order_case {
    const char* locale;
    std::vector<const char*> folders;  // "" is the executable's folder
    const char* shown;                 // nullptr: the key
  };
  const order_case cases[] = {
      {"zh_CN.UTF-8", {"zh_CN/", "zh/", "", "en/"}, "zh_CN/"},
      {"zh_CN.UTF-8", {"zh/", "", "en/"}, "zh/"},
      {"zh_CN.UTF-8", {"", "en/"}, ""},
      {"zh_CN.UTF-8", {"en/"}, "en/"},
      {"zh_CN.UTF-8", {"zh_TW/", "de/"}, nullptr},
      {"de_DE.UTF-8", {"de_DE/", "", "en/"}, ""},
      {"de_DE.UTF-8", {"de/", "", "en/"}, "de/"},
  };
  std::string table_850;
  ASSERT_TRUE(read_file(build_bin() + "/CP850.UNI", &table_850));
  for (const order_case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " with " +
                 std::to_string(c.folders.size()) + " catalogs");
    if (!have_locale(c.locale)) {
      ADD_FAILURE() << "locale " << c.locale << " was not compiled";
      continue;
    }
    // Under Wine German has the ANSI code page 1252, which shows a text
    // only with the code page 850 table beside the client.
    std::vector<std::pair<std::string, std::string>> files = {
        {"CP850.UNI", table_850}};
    for (const char* folder : c.folders) {
      files.push_back({std::string(folder) + "tarvo.properties",
                       std::string("QAFNLS112=catalog in [") + folder + "]\n"});
    }
    const std::string client = client_with(files);
    ASSERT_FALSE(client.empty());
    process_result r = run_offline(run_in(client, c.locale, {"cmd"}));
    EXPECT_EQ(r.exit_status, 125) << r.describe();
    EXPECT_EQ(r.out, "") << r.describe();
    if (c.shown != nullptr) {
      EXPECT_EQ(r.err, shown(std::string("catalog in [") + c.shown + "]\n"))
          << r.describe();
    } else {
      EXPECT_EQ(r.err, shown("QAFNLS112\n")) << r.describe();
    }
  }
}

// Candidates are built in the 255 bytes that hold the executable's path. In
// a folder whose path leaves room for "tarvo.properties" but not for
// "zh_CN/tarvo.properties", the language's candidate is skipped, not cut: a
// file at the cut name (the 254 characters "...zh_CN/tarvo.proper") is not
// taken either.
TEST_F(Messages, ACandidateThatDoesNotFitIsSkipped) {
  const char* locale = "zh_CN.UTF-8";
  ASSERT_TRUE(have_locale(locale)) << locale << " was not compiled";
  const std::string base = env.scratch("deep");
  // The folder as the client sees it, with its last separator: 236 bytes,
  // so candidates of up to 18 bytes after it fit the 254 characters.
  const size_t wanted = 236;
  const size_t seen = env.client_path(base + "/").size();
  ASSERT_LT(seen + 2, wanted) << "the suite's folder is too deep already";
  const std::string folder = base + "/" + std::string(wanted - seen - 1, 'd');
  ASSERT_EQ(env.client_path(folder + "/").size(), wanted);
  ASSERT_TRUE(make_dirs(folder + "/zh_CN"));
  const std::string client = env.client();
  const std::string copy = folder + client.substr(client.rfind('/'));
  ASSERT_TRUE(copy_file(client, copy));
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  ASSERT_TRUE(write_file(folder + "/zh_CN/tarvo.proper", "QAFNLS112=cut\n"));
  ASSERT_TRUE(
      write_file(folder + "/zh_CN/tarvo.properties", "QAFNLS112=language\n"));
  ASSERT_TRUE(write_file(folder + "/tarvo.properties", "QAFNLS112=folder\n"));
  process_result r = run_offline(run_in(copy, locale, {"cmd"}));
  EXPECT_EQ(r.exit_status, 125) << r.describe();
  EXPECT_EQ(r.err, shown("folder\n")) << r.describe();
}

// Whenever the text cannot be shown, the key goes to standard error and the
// debug log says why.
TEST_F(Messages, KeyWhenTheTextCannotBeShown) {
  // Bytes that are no properties text; they load, but hold no such key.
  std::string damaged;
  for (int i = 0; i < 4096; ++i) damaged += (char)((i * 7919) >> 3);
  struct fallback_case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    const char* logged;
  };
  const fallback_case cases[] = {
      {"no catalog", {}, "DBGError: Could not determine nls file name"},
      {"a catalog without the key",
       {{"en/tarvo.properties", "QAFNLS111=x\nQAFNLS1120=y\n"}},
       "DBGERROR: Missing Property"},
      {"a damaged catalog",
       {{"en/tarvo.properties", damaged}},
       "DBGERROR: Missing Property"},
      // The ANSI code page 1252 needs the code page 850 table: without it,
      // or with a file too short to be one, no text is shown.
      {"no code page 850 table",
       {{"en/tarvo.properties", "QAFNLS112=text\n"}},
       "DBGError: CompUnicode to 850 conversion failed"},
      {"a damaged code page 850 table",
       {{"en/tarvo.properties", "QAFNLS112=text\n"}, {"CP850.UNI", "short"}},
       "DBGError: CompUnicode to 850 conversion failed"},
  };
  const char* english = env.under_wine() ? nullptr : "en_US.ISO-8859-1";
  ASSERT_TRUE(have_locale(english)) << english << " was not compiled";
  for (const fallback_case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(env.log_file().c_str());
    const std::string client = client_with(c.files);
    ASSERT_FALSE(client.empty());
    process_result r = run_offline(run_in(client, english, {"cmd"}, true));
    EXPECT_EQ(r.exit_status, 125) << r.describe();
    EXPECT_EQ(r.out, "") << r.describe();
    EXPECT_EQ(r.err, shown("QAFNLS112\n")) << r.describe();
    EXPECT_TRUE(logged(c.logged)) << c.logged;
  }
}

// The 1252 branch prints through the C library once the code page 850
// table is there; a code page without the character prints an asterisk in
// its place (U+0E01, Thai, is in neither 850 nor 932).
TEST_F(Messages, CharactersTheConsoleCannotShow) {
  const std::string catalog = "QAFNLS112=caf\\u00e9 \\u0e01 \\u65e5\\u672c\n";
  struct console_case {
    const char* locale;
    const char* shown;  // the bytes
  };
  const console_case native[] = {
      // Code page 1252 through the C library of the ISO 8859-1 locale,
      // which cannot show the Thai letter or the kanji.
      {"en_US.ISO-8859-1", "caf\xE9 * **\n"},
      // Shift-JIS through the 942 table.
      {"ja_JP.SHIFT_JIS", "caf* * \x93\xFA\x96\x7B\n"},
  };
  const console_case wine[] = {
      {"ja_JP.UTF-8", "caf* * \x93\xFA\x96\x7B\r\n"},
  };
  std::vector<std::pair<std::string, std::string>> files = {
      {"en/tarvo.properties", catalog}, {"ja/tarvo.properties", catalog}};
  for (const char* table : {"CP850.UNI", "CP942.UNI"}) {
    std::string bytes;
    ASSERT_TRUE(read_file(build_bin() + "/" + table, &bytes)) << table;
    files.push_back({table, bytes});
  }
  const std::string client = client_with(files);
  ASSERT_FALSE(client.empty());
  const console_case* cases = env.under_wine() ? wine : native;
  const size_t count = env.under_wine() ? 1 : 2;
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].locale);
    ASSERT_TRUE(have_locale(cases[i].locale)) << "not compiled";
    process_result r = run_offline(run_in(client, cases[i].locale, {"cmd"}));
    EXPECT_EQ(r.exit_status, 125) << r.describe();
    EXPECT_EQ(r.err, cases[i].shown) << printable(r.err);
  }
}

// A code page table that does not load costs the user nothing: the system
// converts the text. The debug log says which table and why, in the
// system's words with its number.
TEST_F(Messages, ATableThatDoesNotLoadIsLoggedWithItsReason) {
  // Natively German in UTF-8 (code page 65001, for which no table is
  // shipped); under Wine Japanese (code page 932, whose CP942.UNI is left
  // out here).
  const language_case& language = LANGUAGES[env.under_wine() ? 2 : 1];
  const char* table = env.under_wine() ? "CP942.UNI" : "CP65001.UNI";
  const char* not_found = env.under_wine() ? "(error 2)" : "(errno 2)";
  const console& to = console_of(language);
  ASSERT_TRUE(have_locale(to.locale)) << to.locale << " was not compiled";
  const std::string client = client_with(shipped_files(false));
  ASSERT_FALSE(client.empty());
  unlink(env.log_file().c_str());
  process_result r = run_offline(run_in(client, to.locale, {"cmd"}, true));
  EXPECT_EQ(r.exit_status, 125) << r.describe();
  EXPECT_EQ(r.err, expected(language.connect_failed, to)) << r.describe();

  const std::string opened = std::string(table) + "- could not be opened: ";
  const std::string tail =
      std::string(not_found) + " ::method=cp_tables::load ::loggername=tarvo";
  const std::vector<std::string> lines = log();
  bool found = false;
  std::string all;
  for (const std::string& line : lines) {
    all += line + "\n";
    const size_t at = line.find(" DBGError: code page table -");
    if (at != std::string::npos && line.find(opened, at) != std::string::npos &&
        line.size() >= tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
      found = true;
    }
  }
  EXPECT_TRUE(found) << "no line for " << table << " in the log:\n" << all;
}

}  // namespace
