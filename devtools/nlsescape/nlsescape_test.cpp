// nlsescape run as a program. The expected catalogs are written out by hand
// from the properties text rules (bytes are characters 0-255, everything
// else "\uXXXX" in UTF-16 units), and for the sweep over all characters
// glibc's iconv supplies both the UTF-8 source and the UTF-16 units.
#include <errno.h>
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/process_runner_posix.h"

namespace {

// Empty when NLSESCAPE is unset; each test asserts on this first, so a missing variable fails with
// a clear message before any run.
std::string tool_path() {
  const char* path = getenv("NLSESCAPE");
  return path ? path : "";
}

process_result run_tool(const std::vector<std::string>& arguments) {
  return run_named_tool("NLSESCAPE", arguments);
}

// Runs the tool on source; *catalog receives what it wrote.
process_result escape(const temp_folder& dir, const std::string& source,
                      std::string* catalog) {
  // The old output is removed before each run, so a run that exits 0 without writing cannot pass
  // by reading the previous case's catalog.
  catalog->clear();
  remove_tree(dir.file("out.properties"));
  if (!write_file(dir.file("in.utf8"), source)) {
    process_result failed;
    failed.failure = "cannot write the source";
    return failed;
  }
  process_result r =
      run_tool({dir.file("in.utf8"), "-o", dir.file("out.properties")});
  // The catalog is read only after a zero exit; a zero exit with no file is recorded in r.failure.
  if (r.exit_status == 0 && !read_file(dir.file("out.properties"), catalog)) {
    r.failure = "no catalog written";
  }
  return r;
}

struct escape_case {
  const char* name;
  std::string source;
  std::string expected;
};

std::vector<escape_case> escape_cases() {
  return {
      {"ASCII and the source's escapes stay as written",
       "# messages\nk=a\\tb\\n\\u00e9\\\\ \\=\\\n  c\r\nx:y z\n!x\n",
       "# messages\nk=a\\tb\\n\\u00e9\\\\ \\=\\\n  c\r\nx:y z\n!x\n"},
      {"empty source", "", ""},
      {"the first and last character of each UTF-8 length",
       "k=\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\n",
       "k=\\u0080\\u07FF\\u0800\\uFFFF\n"},
      {"Latin and CJK letters, uppercase digits",
       "k=\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xEA\xB0\x80\n",
       "k=\\u00E9t\\u00E9 \\u65E5\\u672C \\uAC00\n"},
      {"above U+FFFF: a surrogate pair",
       "k=\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
       "k=\\uD800\\uDC00\\uD83D\\uDE00\\uDBFF\\uDFFF"},
      {"controls other than tab, LF and CR",
       std::string("k=a\x01\x1F\x7F\tb\0c\r\n", 12),
       "k=a\\u0001\\u001F\\u007F\tb\\u0000c\r\n"},
      {"a byte order mark only at the start is dropped",
       "\xEF\xBB\xBFk=v\xEF\xBB\xBF\n", "k=v\\uFEFF\n"},
      {"comments", "# \xC3\xA9t\xC3\xA9\n  ! \xE6\x97\xA5\nk=v\n",
       "# \\u00E9t\\u00E9\n  ! \\u65E5\nk=v\n"},
      {"separators and values that begin after blanks",
       "a = \xC3\xA9\nb:\t\xC3\xA9\nc \xC3\xA9\nd \t: \xC3\xA9\ne=:\xC3\xA9\n",
       "a = \\u00E9\nb:\t\\u00E9\nc \\u00E9\nd \t: \\u00E9\ne=:\\u00E9\n"},
      {"a backslash before a non-ASCII character: one escape",
       "k=\\\xC3\xA9 \\\\\xC3\xA9 \\\\\\\xE6\x97\xA5\n",
       "k=\\u00E9 \\\\\\u00E9 \\\\\\u65E5\n"},
      {"continued lines belong to the value",
       "k=a\\\n\xC3\xA9=b\nl=a\\\r\n  \xC3\xA9\nm=a\\\r\xC3\xA9\n",
       "k=a\\\n\\u00E9=b\nl=a\\\r\n  \\u00E9\nm=a\\\r\\u00E9\n"},
      {"a backslash in a key escapes nothing: the value begins at the blank",
       "a\\ b=\xC3\xA9\n", "a\\ b=\\u00E9\n"},
  };
}

// ASSERT_EQ on the status stops the loop at the first case that fails to run; SCOPED_TRACE names
// that case in the report.
TEST(nlsescape, writes_the_catalog_bytes) {
  ASSERT_FALSE(tool_path().empty()) << "NLSESCAPE is not set";
  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  for (const escape_case& c : escape_cases()) {
    SCOPED_TRACE(c.name);
    std::string catalog;
    const process_result r = escape(dir, c.source, &catalog);
    ASSERT_EQ(r.exit_status, 0) << r.describe();
    EXPECT_EQ(printable(catalog), printable(c.expected));
    EXPECT_EQ(r.err, "");
  }
}

// A source the tool must refuse, with the position and part of the message the error must show.
struct refused_case {
  const char* name;
  std::string source;
  const char* where;    // "line L, byte B"
  const char* problem;  // part of the message
};

std::vector<refused_case> refused_cases() {
  return {
      {"continuation byte alone", "k=\x80", "line 1, byte 3", "invalid UTF-8"},
      {"two-byte form cut off by the end", "k=\xC3", "line 1, byte 3",
       "incomplete"},
      {"two-byte form cut off by ASCII",
       "k=\xC3"
       "A",
       "line 1, byte 3", "incomplete"},
      {"three-byte form cut off", "k=\xE6\x97", "line 1, byte 3", "incomplete"},
      {"overlong two bytes C0", "k=\xC0\xAF", "line 1, byte 3", "overlong"},
      {"overlong two bytes C1", "k=\xC1\xBF", "line 1, byte 3", "overlong"},
      {"overlong three bytes", "k=\xE0\x9F\xBF", "line 1, byte 3", "overlong"},
      {"overlong four bytes", "k=\xF0\x8F\xBF\xBF", "line 1, byte 3",
       "overlong"},
      {"first surrogate", "k=\xED\xA0\x80", "line 1, byte 3", "surrogate"},
      {"last surrogate", "k=\xED\xBF\xBF", "line 1, byte 3", "surrogate"},
      {"above U+10FFFF", "k=\xF4\x90\x80\x80", "line 1, byte 3", "U+10FFFF"},
      {"lead byte F5", "k=\xF5\x80\x80\x80", "line 1, byte 3", "never"},
      {"byte FF", "k=\xFF", "line 1, byte 3", "never"},
      {"on a later line, CR LF and CR alone counted once each",
       "a=1\r\n\rk=\xC3\xA9\xFE", "line 3, byte 5", "invalid UTF-8"},
      {"non-ASCII key", "\xC3\xA9=1\n", "line 1, byte 1", "U+00E9 in a key"},
      {"non-ASCII in a later key", "a=1\r\nb\xC3\xA9=2\n", "line 2, byte 2",
       "in a key"},
      {"control character in a key after a CR", "a=1\rk\x01=2",
       "line 2, byte 2", "U+0001 in a key"},
      {"an escaped backslash does not continue the line",
       "a=1\\\\\n\xC3\xA9=2\n", "line 2, byte 1", "in a key"},
      {"a key after an entry without value", "a\n\xE6\x97\xA5",
       "line 2, byte 1", "U+65E5 in a key"},
  };
}

// Before each run the output holds "old". A refusal must leave it unchanged and must leave no
// out.properties.tmp behind.
TEST(nlsescape, refuses_invalid_input_and_keeps_the_old_catalog) {
  ASSERT_FALSE(tool_path().empty()) << "NLSESCAPE is not set";
  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  for (const refused_case& c : refused_cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_file(dir.file("in.utf8"), c.source));
    ASSERT_TRUE(write_file(dir.file("out.properties"), "old"));
    const process_result r =
        run_tool({dir.file("in.utf8"), "-o", dir.file("out.properties")});
    EXPECT_EQ(r.exit_status, 1) << r.describe();
    // The error reads "nlsescape: SOURCE: line L, byte B: ...", so the search text is the source
    // path, ": ", the position and the colon that follows it.
    EXPECT_NE(r.err.find(dir.file("in.utf8") + ": " + c.where + ":"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
    std::string left;
    ASSERT_TRUE(read_file(dir.file("out.properties"), &left));
    EXPECT_EQ(left, "old");
    EXPECT_FALSE(path_exists(dir.file("out.properties.tmp")));
  }
}

// Converts with iconv; 0 when iconv refuses any of it.
int convert(const std::string& in, const char* from, const char* to,
            std::string* out) {
  // The conversion is a single iconv call with no retry on a full buffer, so the buffer must be
  // large enough from the start. Twice the input plus 16 bytes is more than enough: from UTF-32,
  // each 4-byte character becomes at most 4 bytes of UTF-8 or UTF-16.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  out->assign(in.size() * 2 + 16, '\0');
  char* in_at = const_cast<char*>(in.data());
  size_t in_left = in.size();
  char* out_at = &(*out)[0];
  size_t out_left = out->size();
  const size_t done = iconv(cd, &in_at, &in_left, &out_at, &out_left);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return 0;
  // The buffer is cut down to the bytes iconv actually wrote.
  out->resize(out->size() - out_left);
  return 1;
}

// Every Unicode scalar value from U+0080 on, in one value: the catalog
// holds "\u" and iconv's UTF-16 units for each.
TEST(nlsescape, every_character_beyond_ascii_becomes_its_utf16_units) {
  ASSERT_FALSE(tool_path().empty()) << "NLSESCAPE is not set";
  std::string utf32;
  // Each scalar value from U+0080 to U+10FFFF, big-endian, four bytes each. The surrogates
  // D800–DFFF are skipped because they are not scalar values and iconv would refuse them. That
  // leaves 1114112 − 128 − 2048 = 1111936 characters.
  for (uint32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    for (int shift = 24; shift >= 0; shift -= 8) {
      utf32.push_back(static_cast<char>((c >> shift) & 0xFF));
    }
  }
  std::string utf8;
  std::string utf16;
  ASSERT_TRUE(convert(utf32, "UTF-32BE", "UTF-8", &utf8));
  ASSERT_TRUE(convert(utf32, "UTF-32BE", "UTF-16BE", &utf16));

  std::string expected = "k=";
  char unit[8];
  for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
    snprintf(unit, sizeof unit, "\\u%02X%02X",
             static_cast<unsigned char>(utf16[i]),
             static_cast<unsigned char>(utf16[i + 1]));
    expected += unit;
  }
  expected += "\n";

  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  std::string catalog;
  // Everything sits in one value after "k=", so the rule against escapes in keys never applies.
  const process_result r = escape(dir, "k=" + utf8 + "\n", &catalog);
  ASSERT_EQ(r.exit_status, 0) << r.describe();
  // The sizes are compared first, and then the strings with a plain ==, so that a mismatch does
  // not print the multi-megabyte texts.
  ASSERT_EQ(catalog.size(), expected.size());
  EXPECT_TRUE(catalog == expected);
}

TEST(nlsescape, command_line) {
  ASSERT_FALSE(tool_path().empty()) << "NLSESCAPE is not set";
  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_TRUE(write_file(dir.file("in.utf8"), "k=v\n"));
  const std::string in = dir.file("in.utf8");
  const std::string out = dir.file("out.properties");

  struct usage_case {
    std::vector<std::string> arguments;
    int status;
  };
  // Status 2 marks command-line mistakes, status 1 a missing source or an output folder that does
  // not exist, and 0 --help.
  const usage_case cases[] = {
      {{}, 2},
      {{in}, 2},
      {{"-o", out}, 2},
      {{in, "-o"}, 2},
      {{in, "-o", out, "-o", out}, 2},
      {{in, in, "-o", out}, 2},
      {{in, "-x", "-o", out}, 2},
      {{dir.file("missing.utf8"), "-o", out}, 1},
      {{in, "-o", dir.file("no/such/folder/out.properties")}, 1},
      {{"--help"}, 0},
  };
  for (const usage_case& c : cases) {
    const process_result r = run_tool(c.arguments);
    EXPECT_EQ(r.exit_status, c.status) << r.describe();
    // Usage errors print the usage text on standard error, after the problem line.
    if (c.status == 2) {
      EXPECT_NE(r.err.find("usage: nlsescape"), std::string::npos) << r.err;
    }
  }
  // None of the runs above may have created the output file.
  EXPECT_FALSE(path_exists(out));

  // Options may come before the source.
  const process_result r = run_tool({"-o", out, in});
  ASSERT_EQ(r.exit_status, 0) << r.describe();
  std::string written;
  ASSERT_TRUE(read_file(out, &written));
  EXPECT_EQ(written, "k=v\n");
}

}  // namespace
