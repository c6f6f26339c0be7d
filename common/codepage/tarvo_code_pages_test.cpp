// tarvo's code page objects and conversions, on both platforms: where the
// tables are looked for (next to the executable), the conversion through the
// system when the default instance's table is missing, and the conversions
// through tables placed next to a copy of this program, which runs as a
// child.
#include "common/codepage/tarvo_code_pages.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/codepage/code_page_policy.h"
#include "common/codepage/testing/table_image.h"
#include "common/codepage/testing/tarvo_test_support.h"
#include "common/platform/platform.h"

namespace {

std::string table_path_of(uint32_t code_page) {
  char path[512];
  char name[64];
  if (!cp_table_file_path(code_page, path, sizeof path, name, sizeof name)) {
    return std::string();
  }
  return path;
}

// Set in the environment of a child that is to run its part.
const char CHILD_FLAG[] = "TARVO_CODE_PAGES_TEST_CHILD";

TEST(TarvoTablePath, IsTheExecutablesFolderAndCPnUNI) {
  const std::string self = test_program_path();
  ASSERT_FALSE(self.empty());
  const std::string folder =
      self.substr(0, self.rfind(plat_path_separator) + 1);
  struct {
    uint32_t code_page;
    const char* file;
  } cases[] = {
      {37, "CP37.UNI"},   {850, "CP850.UNI"},
      {942, "CP942.UNI"}, {1381, "CP1381.UNI"},
      {0, "CP0.UNI"},     {4294967295u, "CP4294967295.UNI"},
  };
  for (const auto& c : cases) {
    char path[512];
    char name[64];
    ASSERT_EQ(
        cp_table_file_path(c.code_page, path, sizeof path, name, sizeof name),
        1)
        << c.file;
    EXPECT_EQ(std::string(path), folder + c.file);
    EXPECT_EQ(std::string(name), std::string("QAF") + c.file);
  }
}

TEST(TarvoTablePath, FailsWhenATextDoesNotFit) {
  const std::string expected = table_path_of(37);
  ASSERT_FALSE(expected.empty());
  const size_t path_size = expected.size() + 1;
  const size_t name_size = sizeof "QAFCP37.UNI";
  struct {
    size_t path_cap;
    size_t name_cap;
    int ok;
  } cases[] = {
      {path_size, name_size, 1},
      {path_size - 1, name_size, 0},
      {path_size, name_size - 1, 0},
      {0, name_size, 0},
      {path_size, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<char> path(c.path_cap + 1, 'x');
    std::vector<char> name(c.name_cap + 1, 'x');
    EXPECT_EQ(cp_table_file_path(37, path.data(), c.path_cap, name.data(),
                                 c.name_cap),
              c.ok)
        << c.path_cap << "/" << c.name_cap;
    // Nothing is written past either capacity.
    EXPECT_EQ(path[c.path_cap], 'x');
    EXPECT_EQ(name[c.name_cap], 'x');
  }
}

TEST(TarvoObjects, DefaultAnd850) {
  EXPECT_EQ(tarvo_850_tables().code_page(), 850u);
  // The default instance holds the system's code page after substitution.
  EXPECT_EQ(tarvo_default_tables().code_page(),
            cp_tables(cp_default_code_page()).code_page());
  EXPECT_EQ(tarvo_default_tables().loaded(), 0) << "nothing loads before use";
}

// A copy of this program in a folder of its own, without tables: 850 cannot
// convert, and the system's conversion steps in for the default instance.
TEST(TarvoConversions, WithoutTablesThe850ConversionFailsAndTheSystemConverts) {
  copy_of_self copy;
  ASSERT_TRUE(copy.ready());
  EXPECT_EQ(copy.run("TarvoConversionsChild.WithoutTables", CHILD_FLAG), 1);
}

TEST(TarvoConversionsChild, WithoutTables) {
  if (getenv(CHILD_FLAG) == nullptr) {
    GTEST_SKIP() << "runs in a copy of this program without tables";
  }
  ASSERT_EQ(plat_file_exists(table_path_of(850).c_str()), 0);
  ASSERT_EQ(plat_file_exists(
                table_path_of(tarvo_default_tables().code_page()).c_str()),
            0);
  const std::string hello = compunicode_text({'H', 'e', 'l', 'l', 'o'});
  const unsigned char* source =
      reinterpret_cast<const unsigned char*>(hello.c_str());
  unsigned char out[16];
  int32_t flag = 7;
  EXPECT_EQ(compunicode_to_850(source, out, sizeof out, '*', &flag), 0u);
  EXPECT_EQ(tarvo_850_tables().loaded(), 0);

  flag = 7;
  EXPECT_EQ(compunicode_to_local(source, nullptr, 0, '*', &flag), 6u);
  EXPECT_EQ(flag, 0);
  memset(out, 'x', sizeof out);
  EXPECT_EQ(compunicode_to_local(source, out, 6, '*', &flag), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6),
            std::string("Hello\0", 6));
  EXPECT_EQ(tarvo_default_tables().loaded(), 0);

  // Room for the text but not its terminator: the text alone.
  memset(out, 'x', sizeof out);
  EXPECT_EQ(compunicode_to_local(source, out, 5, '*', &flag), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "Hellox");

  // Too small for the system: an empty text, and 1. (What the system
  // left behind the terminator is not part of the result.)
  memset(out, 'x', sizeof out);
  EXPECT_EQ(compunicode_to_local(source, out, 4, '*', &flag), 1u);
  EXPECT_EQ(out[0], 0);

  // The empty text.
  memset(out, 'x', sizeof out);
  EXPECT_EQ(compunicode_to_local(reinterpret_cast<const unsigned char*>(""),
                                 out, sizeof out, '*', &flag),
            1u);
  EXPECT_EQ(out[0], 0);

  // A surrogate without its partner is no character in any code page.
  const std::string lone = compunicode_text({'a', 0xD800, 'b'});
  memset(out, 'x', sizeof out);
  flag = 0;
  EXPECT_EQ(
      compunicode_to_local(reinterpret_cast<const unsigned char*>(lone.c_str()),
                           out, sizeof out, '*', &flag),
      4u);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[2], 'b');
  EXPECT_EQ(out[3], 0);
  if (!HasFailure()) child_test_finished();
}

// CP850.UNI: A, B and U+00E9 -> 0x82; nothing else.
std::string table_850() {
  table_description t;
  t.to_unicode.push_back(
      block(0, listed_range(0x41, {0x41, 0x42}), listed_range(0x82, {0xE9})));
  t.from_unicode.push_back(
      block(0, listed_range(0x41, {0x41, 0x42}), listed_range(0xE9, {0x82})));
  return table_image(t);
}

// The default code page's table: A -> Z, which no system conversion gives.
std::string table_default() {
  table_description t;
  t.to_unicode.push_back(block(0, listed_range(0x5A, {0x41})));
  t.from_unicode.push_back(block(0, listed_range(0x41, {0x5A})));
  return table_image(t);
}

TEST(TarvoConversions, TablesNextToTheProgramAreUsed) {
  copy_of_self copy;
  ASSERT_TRUE(copy.ready());
  ASSERT_EQ(copy.add_table(850, table_850()), 1);
  ASSERT_EQ(copy.add_table(tarvo_default_tables().code_page(), table_default()),
            1);
  EXPECT_EQ(copy.run("TarvoConversionsChild.ThroughTheTables", CHILD_FLAG), 1);
}

TEST(TarvoConversionsChild, ThroughTheTables) {
  if (getenv(CHILD_FLAG) == nullptr) {
    GTEST_SKIP() << "runs in a copy of this program with tables beside it";
  }
  const std::string text = compunicode_text({'A', 'B', 0xE9});
  const unsigned char* source =
      reinterpret_cast<const unsigned char*>(text.c_str());
  unsigned char out[8];
  int32_t flag = 7;
  ASSERT_EQ(compunicode_to_850(source, out, sizeof out, '*', &flag), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4),
            std::string("AB\x82\0", 4));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(tarvo_850_tables().loaded(), 1);

  const std::string unmapped = compunicode_text({'C', 'A'});
  ASSERT_EQ(compunicode_to_850(
                reinterpret_cast<const unsigned char*>(unmapped.c_str()), out,
                sizeof out, '*', &flag),
            3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3),
            std::string("*A\0", 3));
  EXPECT_EQ(flag, 1);

  const std::string a = compunicode_text({'A'});
  ASSERT_EQ(
      compunicode_to_local(reinterpret_cast<const unsigned char*>(a.c_str()),
                           out, sizeof out, '*', &flag),
      2u);
  if (tarvo_default_tables().code_page() == 1381) {
    // The system converts this code page itself, table or not.
    EXPECT_EQ(out[0], 'A');
    EXPECT_EQ(tarvo_default_tables().loaded(), 0);
  } else {
    EXPECT_EQ(out[0], 'Z');
    EXPECT_EQ(tarvo_default_tables().loaded(), 1);
  }
  EXPECT_EQ(out[1], 0);
  if (!HasFailure()) child_test_finished();
}

}  // namespace
