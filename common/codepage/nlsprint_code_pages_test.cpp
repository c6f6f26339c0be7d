// nlsprint's code page policy: tables from the current directory, the Big5
// terminal as the default code page, and the conversion of one wide
// character to the locale, under real locales compiled for the tests.
#include "common/codepage/nlsprint_code_pages.h"

#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/codepage/code_page_policy.h"
#include "common/codepage/cp_tables.h"
#include "common/codepage/testing/table_image.h"
#include "testing/environment.h"
#include "testing/files.h"

namespace {

namespace fs = std::filesystem;

table_description one_entry_table() {
  table_description t;
  t.from_unicode.push_back(block(0, listed_range(0x41, {0x0061})));
  return t;
}

// The locale environment for one test: LOCPATH at the compiled test
// locales and LC_ALL; everything restored, and the C locale set, afterwards.
class ScopedLocale {
 public:
  ScopedLocale() {
    env_.keep("LOCPATH");
    env_.keep("LC_ALL");
  }
  ~ScopedLocale() { setlocale(LC_ALL, "C"); }
  // Points the environment at the named test locale. Returns false when it
  // was not compiled (no localedef or no locale sources on this machine).
  bool use(const char* name) {
    set_env("LOCPATH", CODEPAGE_TEST_LOCALES);
    set_env("LC_ALL", name);
    return setlocale(LC_ALL, "") != nullptr;
  }

 private:
  scoped_env env_;
};

TEST(NlsprintTablePath, IsCpNUniInTheCurrentDirectory) {
  temp_folder folder;
  scoped_current_folder cd(folder.path());
  ASSERT_TRUE(cd.entered());
  const std::string cwd = current_folder();

  char path[512];
  char name[64];
  ASSERT_EQ(cp_table_file_path(37, path, sizeof path, name, sizeof name), 1);
  EXPECT_EQ(std::string(path), cwd + "/cp37.uni");
  EXPECT_STREQ(name, "QAFcp37.uni");
  ASSERT_EQ(cp_table_file_path(4294967295u, path, sizeof path, name,
                               sizeof name),
            1);
  EXPECT_EQ(std::string(path), cwd + "/cp4294967295.uni");

  // Buffers one byte too small are refused.
  const size_t path_length = cwd.size() + strlen("/cp37.uni");
  EXPECT_EQ(cp_table_file_path(37, path, path_length, name, sizeof name), 0);
  EXPECT_EQ(cp_table_file_path(37, path, path_length + 1, name, sizeof name),
            1);
  EXPECT_EQ(cp_table_file_path(37, path, sizeof path, name,
                               strlen("QAFcp37.uni")),
            0);
}

TEST(NlsprintTablePath, LoadsOnlyFromTheCurrentDirectory) {
  temp_folder with_table;
  temp_folder without_table;
  ASSERT_EQ(write_table_file(with_table.path() + "/cp63001.uni",
                             table_image(one_entry_table())),
            1);
  {
    scoped_current_folder cd(without_table.path());
    ASSERT_TRUE(cd.entered());
    EXPECT_EQ(make_cp_tables(63001), nullptr);
  }
  scoped_current_folder cd(with_table.path());
  ASSERT_TRUE(cd.entered());
  cp_tables* tables = make_cp_tables(63001);
  ASSERT_NE(tables, nullptr);
  EXPECT_EQ(tables->lookup_from_unicode(0x41), 0x61);
  delete tables;
}

// The folder name is taken whole, also where its last byte would count as
// a lead byte of a double-byte code page: U+4E2D in UTF-8 is E4 B8 AD.
TEST(NlsprintTablePath, FindsTablesInAFolderWithAMultibyteName) {
  temp_folder parent;
  for (const char* name : {"\xE4\xB8\xAD", "caf\xC3\xA9"}) {
    const std::string folder = parent.path() + "/" + name;
    std::error_code ec;
    fs::create_directories(folder, ec);
    ASSERT_FALSE(ec) << folder;
    ASSERT_EQ(write_table_file(folder + "/cp63011.uni",
                               table_image(one_entry_table())),
              1);
    scoped_current_folder cd(folder);
    ASSERT_TRUE(cd.entered()) << folder;
    cp_tables tables(63011);
    EXPECT_EQ(tables.load(), 1) << name;
  }
}

// The current directory is read into 256 bytes; a longer one finds no
// table rather than a cut path.
TEST(NlsprintTablePath, CurrentDirectoryTooLongFindsNoTable) {
  temp_folder parent;
  std::string folder = parent.path();
  while (folder.size() < 300) folder += "/" + std::string(40, 'd');
  std::error_code ec;
  fs::create_directories(folder, ec);
  ASSERT_FALSE(ec);
  ASSERT_EQ(write_table_file(folder + "/cp63021.uni",
                             table_image(one_entry_table())),
            1);
  scoped_current_folder cd(folder);
  ASSERT_TRUE(cd.entered());
  char path[512];
  char name[64];
  EXPECT_EQ(cp_table_file_path(63021, path, sizeof path, name, sizeof name), 0);
  cp_tables tables(63021);
  EXPECT_EQ(tables.load(), 0);
}

TEST(NlsprintDefaultCodePage, IsBig5OnlyForABig5Codeset) {
  struct locale_case {
    const char* locale;
    uint32_t code_page;
  };
  static const locale_case cases[] = {
      {"zh_TW.BIG5", 950},
      {"de_DE.UTF-8", 0},
      {"en_US.ISO-8859-1", 0},
  };
  for (const locale_case& c : cases) {
    ScopedLocale locale;
    if (!locale.use(c.locale)) {
      ADD_FAILURE() << c.locale << " is not in " << CODEPAGE_TEST_LOCALES;
      continue;
    }
    setlocale(LC_ALL, "C");  // default_codepage sets it from the environment
    EXPECT_EQ(default_codepage(), c.code_page) << c.locale;
    EXPECT_EQ(cp_default_code_page(), c.code_page) << c.locale;
    EXPECT_EQ(cp_tables(0).code_page(), c.code_page) << c.locale;
  }
  ScopedLocale c_locale;
  set_env("LOCPATH", nullptr);
  set_env("LC_ALL", "C");
  EXPECT_EQ(default_codepage(), 0u);
}

TEST(NlsprintWcharToLocal, WritesTheLocaleFormOrTheSubstitute) {
  struct conversion_case {
    const char* locale;
    wchar_t character;
    std::string bytes;  // the substitute '?' when it does not convert
    int32_t flag_after;
  };
  const conversion_case cases[] = {
      {"de_DE.UTF-8", L'A', "A", 0},
      {"de_DE.UTF-8", 0x00E9, "\xC3\xA9", 0},
      {"de_DE.UTF-8", 0x4E2D, "\xE4\xB8\xAD", 0},
      {"de_DE.UTF-8", 0x1F600, "\xF0\x9F\x98\x80", 0},
      {"en_US.ISO-8859-1", 0x00E9, "\xE9", 0},
      {"en_US.ISO-8859-1", 0x4E2D, "?", 1},
      {"zh_TW.BIG5", 0x4E2D, "\xA4\xA4", 0},
      {"zh_TW.BIG5", 0x00E9, "?", 1},
  };
  for (const conversion_case& c : cases) {
    ScopedLocale locale;
    if (!locale.use(c.locale)) {
      ADD_FAILURE() << c.locale << " is not in " << CODEPAGE_TEST_LOCALES;
      continue;
    }
    char out[MB_LEN_MAX + 1];
    memset(out, 0, sizeof out);
    int32_t flag = 0;
    const int length = wchar_to_local(c.character, out, '?', &flag);
    EXPECT_EQ(std::string(out, length > 0 ? length : 0), c.bytes)
        << c.locale << " U+" << std::hex << static_cast<long>(c.character);
    EXPECT_EQ(flag, c.flag_after) << c.locale;

    // A success never clears a flag that is already set.
    flag = 1;
    EXPECT_EQ(wchar_to_local(L'A', out, '?', &flag), 1);
    EXPECT_EQ(flag, 1) << c.locale;
  }
}

TEST(NlsprintWcharToLocal, CLocaleShowsOnlyAscii) {
  ScopedLocale locale;
  set_env("LOCPATH", nullptr);
  setlocale(LC_ALL, "C");
  char out[MB_LEN_MAX];
  int32_t flag = 0;
  EXPECT_EQ(wchar_to_local(L'z', out, '*', &flag), 1);
  EXPECT_EQ(out[0], 'z');
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(wchar_to_local(0x00E9, out, '*', &flag), 1);
  EXPECT_EQ(out[0], '*');
  EXPECT_EQ(flag, 1);
}

}  // namespace
