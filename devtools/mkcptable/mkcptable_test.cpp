// mkcptable run as a program on small mappings. The expected bytes are
// written out by hand from the table file format in doc/code_page_tables.md,
// not produced by the writer, so the format description is the oracle.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/process_runner_posix.h"

namespace {

std::string tool_path() {
  const char* path = getenv("MKCPTABLE");
  return path ? path : "";
}

process_result run_tool(const std::vector<std::string>& arguments) {
  return run_named_tool("MKCPTABLE", arguments);
}

void append_u32(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// The 80-byte header: total length, reserved 0, the two map offsets, then
// the to-Unicode and the from-Unicode bitmap as eight words each.
std::string header(uint32_t total, uint32_t from_unicode_offset,
                   const uint32_t (&to_bitmap)[8],
                   const uint32_t (&from_bitmap)[8]) {
  std::string out;
  append_u32(&out, total);
  append_u32(&out, 0);
  append_u32(&out, 80);
  append_u32(&out, from_unicode_offset);
  for (uint32_t word : to_bitmap) append_u32(&out, word);
  for (uint32_t word : from_bitmap) append_u32(&out, word);
  return out;
}

std::string bytes(std::initializer_list<unsigned> values) {
  std::string out;
  for (unsigned v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string hex(const std::string& data) {
  std::string out;
  char cell[4];
  for (size_t i = 0; i < data.size(); ++i) {
    snprintf(cell, sizeof cell, "%02X ", static_cast<unsigned char>(data[i]));
    out += cell;
    if (i % 16 == 15) out += "\n";
  }
  return out;
}

struct table_case {
  const char* name;
  std::string mapping;
  std::string expected;
};

const uint32_t BIT_0[8] = {0x1, 0, 0, 0, 0, 0, 0, 0};

std::vector<table_case> table_cases() {
  std::vector<table_case> cases;

  // Three consecutive characters: one run per map (b0 > b1, one entry).
  cases.push_back({"run", "0x41 0x0041\n0x42 0x0042\n0x43 0x0043\n",
                   header(92, 86, BIT_0, BIT_0) +
                       bytes({0x43, 0x41, 0, 0, 0x41, 0x00}) +
                       bytes({0x43, 0x41, 0, 0, 0x41, 0x00})});

  // Digits and letters as two runs in block 0; from Unicode the letters
  // come from the full-width forms U+FF21.., the block of high byte 0xFF
  // (bit 255: the top bit of the last bitmap word).
  {
    std::string mapping;
    char line[32];
    for (unsigned i = 0; i < 10; ++i) {
      snprintf(line, sizeof line, "0x%02X 0x%04X\n", 0x30 + i, 0x30 + i);
      mapping += line;
    }
    for (unsigned i = 0; i < 26; ++i) {
      snprintf(line, sizeof line, "0x%02X 0x%04X\n", 0x41 + i, 0xFF21 + i);
      mapping += line;
    }
    const uint32_t from_bits[8] = {0x1, 0, 0, 0, 0, 0, 0, 0x80000000u};
    cases.push_back(
        {"two runs, bit 255", mapping,
         header(80 + 8 + 6 + 6, 88, BIT_0, from_bits) +
             bytes({0x39, 0x30, 0x5A, 0x41, 0x30, 0x00, 0x21, 0xFF}) +
             bytes({0x39, 0x30, 0, 0, 0x30, 0x00}) +
             bytes({0x3A, 0x21, 0, 0, 0x41, 0x00})});
  }

  // To Unicode: 0x41 alone, then 0x43..0x45 listed with a hole at 0x44
  // (cheaper than one listed range 0x41..0x45). From Unicode (high byte
  // 0x03): 0x91..0x92 listed (0x41, 0x45 do not climb by one), then 0xA0.
  {
    const uint32_t from_bits[8] = {0x8, 0, 0, 0, 0, 0, 0, 0};
    cases.push_back({"listed ranges, hole",
                     "0x41 0x0391\n0x43 0x03A0\n0x45 0x0392\n",
                     header(80 + 12 + 10, 92, BIT_0, from_bits) +
                         bytes({0x41, 0x41, 0x43, 0x45, 0x91, 0x03, 0xA0, 0x03,
                                0xFF, 0xFF, 0x92, 0x03}) +
                         bytes({0x91, 0x92, 0xA0, 0xA0, 0x41, 0x00, 0x45, 0x00,
                                0x43, 0x00})});
  }

  // A two-byte character under lead byte 0xFF (to-Unicode bit 255) next to
  // a single byte; from Unicode the two-byte values sit under high byte 0x30.
  {
    const uint32_t to_bits[8] = {0x1, 0, 0, 0, 0, 0, 0, 0x80000000u};
    const uint32_t from_bits[8] = {0x1, 0x00010000u, 0, 0, 0, 0, 0, 0};
    cases.push_back({"lead byte, bit 255",
                     "0x41 0x0041\n0xFF40 0x3000\n0xFF41 0x3001\n",
                     header(104, 92, to_bits, from_bits) +
                         bytes({0x41, 0x41, 0, 0, 0x41, 0x00}) +   // block 0
                         bytes({0x41, 0x40, 0, 0, 0x00, 0x30}) +   // block 0xFF
                         bytes({0x41, 0x41, 0, 0, 0x41, 0x00}) +   // U+00xx
                         bytes({0x01, 0x00, 0, 0, 0x40, 0xFF})});  // U+30xx
  }

  // A lead byte with no character gets a block of one 0xFFFF entry; "to"
  // and "from" lines fill one map each.
  {
    const uint32_t to_bits[8] = {0x1, 0, 0, 0, 0x00000020u, 0, 0, 0};
    cases.push_back({"empty lead byte, one-way lines",
                     "lead 0x85  # no characters under it\n0x41 0x0041 to\n"
                     "0x42 0x0042 from\n",
                     header(80 + 6 + 6 + 6, 92, to_bits, BIT_0) +
                         bytes({0x41, 0x41, 0, 0, 0x41, 0x00}) +
                         bytes({0x00, 0x00, 0, 0, 0xFF, 0xFF}) +
                         bytes({0x42, 0x42, 0, 0, 0x42, 0x00})});
  }

  // A run from low byte 0 and a second range at 0x7F; CR LF line ends,
  // comments and blank lines.
  cases.push_back(
      {"range from low byte 0",
       "# controls\r\n0x00 0x0000\r\n0X01 0x0001\r\n\r\n0x7f 0x2302 # "
       "house\r\n",
       header(80 + 8 + 6 + 6, 88, BIT_0, {0x1, 0x8, 0, 0, 0, 0, 0, 0}) +
           bytes({0x01, 0x00, 0x7F, 0x7F, 0x00, 0x00, 0x02, 0x23}) +
           bytes({0x01, 0x00, 0, 0, 0x00, 0x00}) +
           bytes({0x02, 0x02, 0, 0, 0x7F, 0x00})});
  return cases;
}

TEST(mkcptable, text_mappings_give_the_bytes_of_the_format) {
  ASSERT_FALSE(tool_path().empty()) << "MKCPTABLE is not set";
  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  for (const table_case& c : table_cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_file(dir.file("map.txt"), c.mapping));
    const process_result r =
        run_tool({"--text", dir.file("map.txt"), "-o", dir.file("out.uni")});
    ASSERT_EQ(r.exit_status, 0) << r.describe();
    std::string written;
    ASSERT_TRUE(read_file(dir.file("out.uni"), &written));
    EXPECT_EQ(hex(written), hex(c.expected));
    remove_tree(dir.file("out.uni"));
  }
}

TEST(mkcptable, icu_converter_and_single_byte_limit) {
  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  // Latin-1 is the identity on 0x00..0xFF: a run 0x00..0xFF in each map.
  process_result r =
      run_tool({"--icu", "ISO-8859-1", "-o", dir.file("latin1.uni")});
  ASSERT_EQ(r.exit_status, 0) << r.describe();
  std::string written;
  ASSERT_TRUE(read_file(dir.file("latin1.uni"), &written));
  EXPECT_EQ(hex(written), hex(header(92, 86, BIT_0, BIT_0) +
                              bytes({0xFF, 0x00, 0, 0, 0x00, 0x00}) +
                              bytes({0xFF, 0x00, 0, 0, 0x00, 0x00})));

  r = run_tool({"--icu", "ISO-8859-1", "--single", "41-5a", "-o",
                dir.file("letters.uni")});
  ASSERT_EQ(r.exit_status, 0) << r.describe();
  ASSERT_TRUE(read_file(dir.file("letters.uni"), &written));
  EXPECT_EQ(hex(written), hex(header(92, 86, BIT_0, BIT_0) +
                              bytes({0x5A, 0x41, 0, 0, 0x41, 0x00}) +
                              bytes({0x5A, 0x41, 0, 0, 0x41, 0x00})));
}

TEST(mkcptable, bad_mapping_lines_are_refused) {
  struct bad_case {
    std::string mapping;
    const char* message;  // part of the error
  };
  const bad_case cases[] = {
      {"0x41\n", "map.txt:1:"},
      {"0x41 0x0041\n41 0x0042\n", "map.txt:2:"},
      {"0x41 0x0041 sideways\n", "map.txt:1:"},
      {"0x41 0x0041 to extra\n", "map.txt:1:"},
      {"0xZZ 0x0041\n", "map.txt:1:"},
      {"0x 0x0041\n", "map.txt:1:"},
      {"0x10000 0x0041\n", "map.txt:1:"},
      {"0x41 0xFFFF\n", "map.txt:1:"},
      {"0xFFFF 0x0041\n", "map.txt:1:"},
      {"lead 0x00\n", "map.txt:1:"},
      {"lead 0x100\n", "map.txt:1:"},
      {"lead\n", "map.txt:1:"},
      {"0x41 0x0041\n0x41 0x0042\n", "map.txt:2:"},
      {"0x41 0x0041\n0x42 0x0041\n", "map.txt:2:"},
      {std::string("0x41 0x00\0"
                   "41\n",
                   13),
       "zero byte"},
      {"0x81 0x0041\n0x8140 0x3000\n", "lead byte"},
      {"lead 0x81\n0x81 0x0041 from\n", "lead byte"},
  };
  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  for (const bad_case& c : cases) {
    SCOPED_TRACE(printable(c.mapping));
    ASSERT_TRUE(write_file(dir.file("map.txt"), c.mapping));
    const process_result r =
        run_tool({"--text", dir.file("map.txt"), "-o", dir.file("out.uni")});
    EXPECT_EQ(r.exit_status, 1) << r.describe();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(path_exists(dir.file("out.uni")));
    EXPECT_FALSE(path_exists(dir.file("out.uni.tmp")));
  }
}

TEST(mkcptable, bad_command_lines_are_refused) {
  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_TRUE(write_file(dir.file("map.txt"), "0x41 0x0041\n"));
  const std::string map = dir.file("map.txt");
  const std::string out = dir.file("out.uni");
  struct command_case {
    std::vector<std::string> arguments;
    int status;
  };
  const command_case cases[] = {
      {{}, 2},
      {{"--text", map}, 2},
      {{"--text", map, "--icu", "ISO-8859-1", "-o", out}, 2},
      {{"--text", map, "--single", "00-7F", "-o", out}, 2},
      {{"--icu", "ISO-8859-1", "--single", "80-7F", "-o", out}, 2},
      {{"--icu", "ISO-8859-1", "--single", "0-100", "-o", out}, 2},
      {{"--icu", "ISO-8859-1", "--dbcs-area", "A1-F7", "-o", out}, 2},
      {{"--icu", "ISO-8859-1", "--dbcs-area", "00-F7:A1-FE", "-o", out}, 2},
      {{"--text", map, "-o", out, "--bogus"}, 2},
      {{"--text", map, "-o"}, 2},
      {{"--icu", "no-such-converter-here", "-o", out}, 1},
      {{"--text", dir.file("missing.txt"), "-o", out}, 1},
      {{"--text", map, "-o", dir.file("no/such/dir/out.uni")}, 1},
  };
  for (const command_case& c : cases) {
    std::string line;
    for (const std::string& a : c.arguments) line += a + " ";
    SCOPED_TRACE(line);
    const process_result r = run_tool(c.arguments);
    EXPECT_EQ(r.exit_status, c.status) << r.describe();
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(path_exists(out));
  }
}

}  // namespace
