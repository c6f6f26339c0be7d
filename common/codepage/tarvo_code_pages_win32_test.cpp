// tarvo's code pages on Windows: the system's own conversion to the ANSI
// code page, and a system whose ANSI code page is 936, where the default
// instance holds 1381 and messages always convert through the system. CTest
// runs the SystemCodePage936 tests a second time in a Wine process whose
// locale is Chinese (tarvo_code_pages_936_test, with TARVO_TEST_ACP=936);
// elsewhere they skip.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/codepage/code_page_policy.h"
#include "common/codepage/cp_tables.h"
#include "common/codepage/tarvo_code_pages.h"
#include "common/codepage/testing/table_image.h"
#include "common/codepage/testing/tarvo_test_support.h"
#include "common/platform/platform.h"
#include "common/platform/wide_char.h"
#include "testing/child_process.h"
#include "testing/environment.h"
#include "testing/files.h"

namespace {

// Set in the environment of a child that is to run its part.
const char CHILD_FLAG[] = "TARVO_CODE_PAGES_936_CHILD";

// Skips unless the system's ANSI code page is 936; fails instead when the
// run was set up to give 936 and did not.
#define REQUIRE_ANSI_CODE_PAGE_936()                                     \
  do {                                                                   \
    const char* wanted = getenv("TARVO_TEST_ACP");                       \
    if (plat_ansi_code_page() != 936) {                                  \
      if (wanted != nullptr && strcmp(wanted, "936") == 0) {             \
        FAIL() << "the run asked for ANSI code page 936 and got "        \
               << plat_ansi_code_page();                                 \
      }                                                                  \
      GTEST_SKIP() << "the ANSI code page is " << plat_ansi_code_page()  \
                   << "; tarvo_code_pages_936_test runs this under 936"; \
    }                                                                    \
  } while (0)

TEST(SystemConversion, WindowsCode1252) {
  if (plat_ansi_code_page() != 1252) {
    GTEST_SKIP() << "the ANSI code page is " << plat_ansi_code_page();
  }
  // Code page 1252 as published: U+00E9 is 0xE9, the euro sign 0x80, and
  // Chinese has no place in it.
  const std::vector<tarvo_wchar> units = {'A', 0xE9, 0x20AC, 0x4E2D};
  int32_t used = 7;
  EXPECT_EQ(
      plat_wide_to_ansi(units.data(), units.size(), nullptr, 0, '*', &used),
      4u);
  char out[8];
  memset(out, 'x', sizeof out);
  ASSERT_EQ(plat_wide_to_ansi(units.data(), units.size(), out, 4, '*', &used),
            4u);
  EXPECT_EQ(std::string(out, 5), "A\xE9\x80*x");
  EXPECT_EQ(used, 1);
  const std::vector<tarvo_wchar> plain = {'o', 'k'};
  ASSERT_EQ(plat_wide_to_ansi(plain.data(), plain.size(), out, 2, '*', &used),
            2u);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(plat_wide_to_ansi(units.data(), units.size(), out, 3, '*', &used),
            0u)
      << "one byte short";
  EXPECT_EQ(plat_is_lead_byte(0x81), 0) << "1252 has no lead bytes";
}

TEST(SystemCodePage936, DefaultInstanceHolds1381) {
  REQUIRE_ANSI_CODE_PAGE_936();
  EXPECT_EQ(cp_default_code_page(), 1381u);
  EXPECT_EQ(tarvo_default_tables().code_page(), 1381u);
  EXPECT_EQ(cp_tables(0).code_page(), 1381u);
  // An explicit 936 is substituted like any other number.
  EXPECT_EQ(cp_tables(936).code_page(), 946u);
  EXPECT_EQ(plat_is_lead_byte(0xD6), 1) << "GBK lead byte";
  EXPECT_EQ(plat_is_lead_byte('A'), 0);
}

// What the system gives for the text: U+4E2D U+6587 are D6 D0 CE C4 in GBK
// (GB 2312 row 54 and 46), and Thai has no place in code page 936.
void expect_converted_by_the_system() {
  const std::string text = compunicode_text({0x4E2D, 0x6587, 'A'});
  const unsigned char* source =
      reinterpret_cast<const unsigned char*>(text.c_str());
  int32_t flag = 7;
  EXPECT_EQ(compunicode_to_local(source, nullptr, 0, '*', &flag), 6u);
  unsigned char out[8];
  memset(out, 'x', sizeof out);
  ASSERT_EQ(compunicode_to_local(source, out, sizeof out, '*', &flag), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6),
            std::string("\xD6\xD0\xCE\xC4"
                        "A\0",
                        6));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(tarvo_default_tables().loaded(), 0) << "no table is loaded";

  // Too small: the system writes nothing, the terminator alone remains.
  memset(out, 'x', sizeof out);
  EXPECT_EQ(compunicode_to_local(source, out, 4, '*', &flag), 1u);
  EXPECT_EQ(out[0], 0);

  const std::string thai = compunicode_text({0x0E01, 'B'});
  memset(out, 'x', sizeof out);
  ASSERT_EQ(
      compunicode_to_local(reinterpret_cast<const unsigned char*>(thai.c_str()),
                           out, sizeof out, '*', &flag),
      3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3),
            std::string("*B\0", 3));
  EXPECT_EQ(flag, 1);
}

TEST(SystemCodePage936, MessagesConvertThroughTheSystem) {
  REQUIRE_ANSI_CODE_PAGE_936();
  expect_converted_by_the_system();
}

// A CP1381.UNI next to the program that maps U+4E2D to "AB" changes
// nothing: the system converts code page 1381 itself.
TEST(SystemCodePage936, ATableFor1381IsNotUsed) {
  REQUIRE_ANSI_CODE_PAGE_936();
  table_description t;
  t.to_unicode.push_back(block(0, listed_range(0x41, {0x41})));
  t.from_unicode.push_back(block(0x4E, listed_range(0x2D, {0x4142})));
  copy_of_self copy;
  ASSERT_TRUE(copy.ready());
  ASSERT_EQ(copy.add_table(1381, table_image(t)), 1);
  // The child inherits this process's locale, so it runs under 936 too.
  EXPECT_EQ(
      copy.run("SystemCodePage936Child.TableBesideTheProgram", CHILD_FLAG), 1);
}

TEST(SystemCodePage936Child, TableBesideTheProgram) {
  if (getenv(CHILD_FLAG) == nullptr) {
    GTEST_SKIP() << "runs in a copy of this program with a CP1381.UNI";
  }
  REQUIRE_ANSI_CODE_PAGE_936();
  expect_converted_by_the_system();
  cp_tables own(1381);
  ASSERT_EQ(own.load(), 1) << "the table is there and sound";
  EXPECT_EQ(own.lookup_from_unicode(0x4E2D), 0x4142);
  if (!HasFailure()) child_test_finished();
}

// The table search splits the program's path at its last backslash in the
// system's code page: U+4E57 is 81 5C in code page 936, and its second byte
// is no separator. A copy named "<U+4E57>t.exe" must find its tables in its
// own folder, not under a name that starts with the lead byte 0x81.
const char SCAN_FOLDER[] = "TARVO_CODE_PAGES_936_SCAN_FOLDER";
const char SCAN_MARK[] = "scan_ok";

TEST(SystemCodePage936, TheTableSearchSkipsTrailBytes) {
  REQUIRE_ANSI_CODE_PAGE_936();
  copy_of_self copy;
  ASSERT_TRUE(copy.ready());
  const std::string program = copy.folder() +
                              "\\\x81\x5C"
                              "t.exe";
  // Wine turns the name into a Unix file name in its locale's codeset; a
  // locale that cannot name U+4E57 fails the copy.
  if (!copy_file(test_program_path(), program)) {
    char reason[PLAT_ERROR_TEXT_BYTES];
    plat_last_error_text(PLAT_ERROR_SYSTEM, reason, sizeof reason);
    GTEST_SKIP() << "cannot make a file named U+4E57 (" << reason
                 << "): is the Unix locale zh_CN.UTF-8 installed?";
  }
  ASSERT_TRUE(set_env(SCAN_FOLDER, copy.folder().c_str()));
  EXPECT_EQ(run_child_program(program,
                              {"--gtest_filter=SystemCodePage936Child.*Scan*",
                               "--gtest_brief=1"}),
            0);
  set_env(SCAN_FOLDER, nullptr);
  const std::string mark = copy.folder() + "\\" + SCAN_MARK;
  EXPECT_TRUE(plat_file_exists(mark.c_str())) << "the child's check ran";
}

TEST(SystemCodePage936Child, ScanOfTheProgramsPath) {
  const char* folder = getenv(SCAN_FOLDER);
  if (folder == nullptr) {
    GTEST_SKIP() << "runs in a copy of this program with a double-byte name";
  }
  REQUIRE_ANSI_CODE_PAGE_936();
  char path[512];
  char name[64];
  ASSERT_EQ(cp_table_file_path(37, path, sizeof path, name, sizeof name), 1);
  EXPECT_EQ(std::string(path), std::string(folder) + "\\CP37.UNI");
  EXPECT_STREQ(name, "QAFCP37.UNI");
  if (!HasFailure()) {
    const std::string mark = std::string(folder) + "\\" + SCAN_MARK;
    ASSERT_EQ(write_table_file(mark, "ok"), 1);
  }
}

}  // namespace
