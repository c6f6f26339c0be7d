// The message catalogs as the build writes them next to tarvo, read with
// the project's properties parser: every language carries every message
// tarvo prints and no other, the usage and help fit an 80-column console,
// and every text converts to the console code pages of its language
// (glibc's iconv is the judge of that).
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/props/properties.h"

namespace {

struct language {
  const char* code;
  // iconv names of the code pages a console shows this language in. Where
  // the Windows code page extends an older standard one (932 Shift-JIS, 949
  // EUC-KR, 950 Big5), the text has to fit both: that keeps out the
  // characters the two map differently (the wave dash, say) and the
  // extension-only Hangul syllables.
  std::vector<const char*> code_pages;
};

const std::vector<language>& languages() {
  static const std::vector<language> all = {
      {"en", {"CP850", "CP1252"}},    {"de", {"CP850", "CP1252"}},
      {"fr", {"CP850", "CP1252"}},    {"es", {"CP850", "CP1252"}},
      {"pt_BR", {"CP850", "CP1252"}}, {"ja", {"SHIFT_JIS", "CP932"}},
      {"ko", {"CP949", "EUC-KR"}},    {"zh_CN", {"GB2312"}},
      {"zh_TW", {"BIG5", "CP950"}},
  };
  return all;
}

const char* const KEYS[] = {"QAFNLS111", "QAFNLS112", "QAFNLS113", "QAFNLS114",
                            "QAFNLS115", "QAFNLS116", "QAFNLS117", "QAFNLS118",
                            "QAFNLS119", "QAFNLS123", "QAFNLS124", "QAFNLS126",
                            "QAFNLS130"};
const char USAGE[] = "QAFNLS117";
const char HELP[] = "QAFNLS126";

bool is_multi_line(const std::string& key) {
  return key == USAGE || key == HELP;
}

std::wstring widen(const char* ascii) {
  return std::wstring(ascii, ascii + strlen(ascii));
}

// The text as UTF-8, for failure messages.
std::string utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t w : text) {
    const unsigned long c = static_cast<unsigned long>(w);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | ((c >> 12) & 0x0F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string catalog_path(const char* code) {
  const char* dir = getenv("TARVO_CATALOGS_DIR");
  return std::string(dir ? dir : "") + "/" + code + "/tarvo.properties";
}

// One language's catalog: its bytes and the table the parser makes.
struct catalog {
  std::string bytes;
  Properties<wchar_t> table;

  std::wstring text(const char* key) const {
    const wchar_t* value = table.lookup(widen(key).c_str());
    return value ? value : L"";
  }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    wchar_t** all = table.keys();
    for (wchar_t** k = all; *k; ++k) {
      std::string key;
      for (const wchar_t* c = *k; *c; ++c) {
        key += (*c >= 0x20 && *c < 0x7F) ? static_cast<char>(*c) : '?';
      }
      out.push_back(key);
    }
    free(all);
    std::sort(out.begin(), out.end());
    return out;
  }
};

void load(const char* code, catalog* c) {
  const std::string path = catalog_path(code);
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr) << path;
  int ch;
  while ((ch = getc(f)) != EOF) c->bytes += static_cast<char>(ch);
  rewind(f);
  EXPECT_EQ(c->table.load(f), 1);
  fclose(f);
}

std::vector<std::wstring> lines_of(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(L'\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::wstring::npos) return lines;
    start = end + 1;
  }
}

// Console columns: East Asian wide and full-width characters take two.
int columns(const std::wstring& line) {
  static const unsigned long wide[][2] = {
      {0x1100, 0x115F}, {0x2E80, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
      {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}};
  int total = 0;
  for (wchar_t w : line) {
    const unsigned long c = static_cast<unsigned long>(w);
    int width = 1;
    for (const auto& range : wide) {
      if (c >= range[0] && c <= range[1]) width = 2;
    }
    total += width;
  }
  return total;
}

// The first character of text that iconv cannot put into code_page, as
// "U+XXXX in line N: <the line>"; empty when all of text converts.
std::string unconvertible(const std::wstring& text, const char* code_page) {
  iconv_t cd = iconv_open(code_page, "WCHAR_T");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return std::string("no iconv converter for ") + code_page;
  }
  std::string result;
  const std::vector<std::wstring> lines = lines_of(text);
  for (size_t n = 0; n < lines.size() && result.empty(); ++n) {
    for (wchar_t one : lines[n]) {
      char* in = reinterpret_cast<char*>(&one);
      size_t in_left = sizeof one;
      char buffer[16];
      char* out = buffer;
      size_t out_left = sizeof buffer;
      if (iconv(cd, &in, &in_left, &out, &out_left) ==
          static_cast<size_t>(-1)) {
        char where[64];
        snprintf(where, sizeof where,
                 "U+%04lX in line %zu: ", static_cast<unsigned long>(one),
                 n + 1);
        result = where + utf8(lines[n]);
        break;
      }
    }
  }
  iconv_close(cd);
  return result;
}

class catalogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("TARVO_CATALOGS_DIR"), nullptr)
        << "TARVO_CATALOGS_DIR names the folder of the catalog folders";
    for (const language& l : languages()) {
      SCOPED_TRACE(l.code);
      load(l.code, &catalogs_[l.code]);
    }
  }
  catalog& of(const char* code) { return catalogs_[code]; }

  std::map<std::string, catalog> catalogs_;
};

TEST_F(catalogs, are_printable_ascii_lines) {
  for (const language& l : languages()) {
    const std::string& bytes = of(l.code).bytes;
    ASSERT_FALSE(bytes.empty()) << l.code;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const unsigned char b = static_cast<unsigned char>(bytes[i]);
      ASSERT_TRUE((b >= 0x20 && b <= 0x7E) || b == '\n')
          << l.code << ": byte 0x" << std::hex << unsigned(b) << " at "
          << std::dec << i;
    }
  }
}

TEST_F(catalogs, hold_every_message_and_no_other) {
  std::vector<std::string> expected(std::begin(KEYS), std::end(KEYS));
  std::sort(expected.begin(), expected.end());
  for (const language& l : languages()) {
    SCOPED_TRACE(l.code);
    const catalog& c = of(l.code);
    EXPECT_EQ(c.keys(), expected);
    for (const char* key : KEYS) {
      const std::wstring text = c.text(key);
      EXPECT_FALSE(text.empty()) << key;
      for (const std::wstring& line : lines_of(text)) {
        // Empty lines are the help's paragraph breaks; every other line
        // has text and no blank at its end.
        if (line.empty() && is_multi_line(key)) continue;
        EXPECT_FALSE(line.empty()) << key;
        if (line.empty()) continue;
        EXPECT_NE(line.back(), L' ') << key << ": " << utf8(line);
      }
      if (!is_multi_line(key) && !text.empty()) {
        EXPECT_EQ(text.find(L'\n'), std::wstring::npos) << key;
        EXPECT_NE(text.front(), L' ') << key;
      }
      for (wchar_t w : text) {
        EXPECT_TRUE(w == L'\n' ||
                    (w >= 0x20 && w != 0x7F && !(w >= 0x80 && w < 0xA0) &&
                     !(w >= 0xD800 && w <= 0xDFFF)))
            << key << ": U+" << std::hex << static_cast<unsigned long>(w);
      }
    }
  }
}

TEST_F(catalogs, usage_and_help_lines_fit_79_columns) {
  for (const language& l : languages()) {
    for (const char* key : {USAGE, HELP}) {
      const std::vector<std::wstring> lines = lines_of(of(l.code).text(key));
      for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LE(columns(lines[i]), 79) << l.code << " " << key << " line "
                                         << i + 1 << ": " << utf8(lines[i]);
      }
    }
  }
}

TEST_F(catalogs, convert_to_the_console_code_pages) {
  for (const language& l : languages()) {
    for (const char* key : KEYS) {
      const std::wstring text = of(l.code).text(key);
      for (const char* code_page : l.code_pages) {
        EXPECT_EQ(unconvertible(text, code_page), "")
            << l.code << " " << key << " in " << code_page;
      }
    }
  }
}

// The usage in every language is the English one with other words in the
// angle brackets and another title line; the help names every option and
// variable as typed; the texts that name the key file name it.
TEST_F(catalogs, name_options_and_files_as_typed) {
  const std::wregex placeholder(L"<[^>]*>");
  auto usage_form = [&](const std::wstring& usage) {
    const size_t first_line_end = usage.find(L'\n');
    const std::wstring body = first_line_end == std::wstring::npos
                                  ? L""
                                  : usage.substr(first_line_end + 1);
    return std::regex_replace(body, placeholder, L"<>");
  };
  const std::wstring english_usage = usage_form(of("en").text(USAGE));
  EXPECT_EQ(utf8(english_usage),
            "  tarvo [-prompt] [-c] [-user <>] [-pw <>]\n"
            "        <> [<>...]\n"
            "  tarvo [-prompt] -d\n"
            "  tarvo -h");

  const char* const help_words[] = {
      "-user <", "-pw <",          "-prompt",     "-c ",
      "-d ",     "-h, -?, --help", "TARVO_DEBUG", "CLIPROMPT=TRUE"};
  for (const language& l : languages()) {
    SCOPED_TRACE(l.code);
    const catalog& c = of(l.code);
    EXPECT_EQ(utf8(usage_form(c.text(USAGE))), utf8(english_usage));
    const std::wstring help = c.text(HELP);
    for (const char* word : help_words) {
      EXPECT_NE(help.find(widen(word)), std::wstring::npos) << word;
    }
    for (const char* key : {"QAFNLS114", "QAFNLS115", "QAFNLS124"}) {
      EXPECT_NE(c.text(key).find(L"CLISocketKey.dat"), std::wstring::npos)
          << key;
    }
    const std::wstring options = c.text("QAFNLS130");
    EXPECT_NE(options.find(L"-user"), std::wstring::npos);
    EXPECT_NE(options.find(L"-pw"), std::wstring::npos);
    // A tab and the command code follow this one.
    const std::wstring unknown = c.text("QAFNLS113");
    EXPECT_TRUE(!unknown.empty() &&
                (unknown.back() == L':' || unknown.back() == 0xFF1A))
        << utf8(unknown);
  }
}

}  // namespace
