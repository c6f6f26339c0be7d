// The catalog conversion's quicker ways (a piece at a time, a byte at a
// time through a table) against the whole catalog decoded and encoded at
// once, and the UTF-8 terminal's cache against its rule worked out a
// character at a time with cp_to_wchar, on random catalogs of the bytes
// that matter, with the build's tables and real locales.
#include "tools/nlsprint/cache_conversion.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "common/codepage/conversions.h"
#include "common/codepage/cp_tables.h"
#include "testing/environment.h"
#include "tools/nlsprint/nlsprint_status.h"

namespace {

// A conversion's status and bytes.
struct converted {
  int status;
  std::string bytes;
};

converted convert(const cache_target& target, cp_tables* tables,
                  const std::string& catalog, size_t piece_bytes) {
  unsigned char* out = nullptr;
  size_t size = 0;
  // The zero after the data, as read_catalog leaves it.
  const std::string with_zero = catalog + std::string(1, '\0');
  const int status = convert_catalog_in_pieces(
      &target, tables, reinterpret_cast<const unsigned char*>(with_zero.data()),
      catalog.size(), piece_bytes, &out, &size);
  converted result{status, ""};
  if (status == NLS_OK && out == nullptr) {
    // The catalog's own bytes.
    result.bytes = catalog.substr(0, size);
    EXPECT_EQ(size, catalog.size());
  } else if (status == NLS_OK) {
    result.bytes.assign(reinterpret_cast<const char*>(out), size);
    free(out);
  }
  return result;
}

std::string shown(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char hex[8];
    snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    out += hex;
  }
  return out;
}

// Catalog bytes: the escape's characters, line ends, blanks, the end mark,
// Latin-1 letters, the euro sign (0x80 in 1252, above 0xFF in Unicode),
// bytes that 1252 leaves undefined (0x81) or that have no character (0),
// and, for the double-byte page, lead bytes. One catalog in three is plain
// text (letters, blanks, Latin-1 letters) with such bytes now and then,
// so that long runs of plain bytes occur as well.
std::string random_catalog(std::mt19937* random, size_t length) {
  static const unsigned char BYTES[] = {
      '\\', '\\', 'u', 'u', '0', '7', 'a', 'F', 'f', 'g', 'x', '=', ' ',
      '\n', '\r', 0x1A, 0xE9, 0xFF, 0x80, 0xA4, 0x81, 0x00, 0x88, 0x9F};
  static const unsigned char PLAIN[] = {'a', 'k', 'Z', ' ', '.', 0xE4, 0xFC};
  const bool mostly_plain = (*random)() % 3 == 0;
  std::string catalog(length, ' ');
  for (char& c : catalog) {
    if (mostly_plain && (*random)() % 64 != 0) {
      c = static_cast<char>(PLAIN[(*random)() % sizeof PLAIN]);
      continue;
    }
    // The bytes that fail a 1252 conversion (0x81, 0) rarely, so that
    // most catalogs convert.
    size_t pick = (*random)() % sizeof BYTES;
    if ((BYTES[pick] == 0x81 || BYTES[pick] == 0x00) && (*random)() % 8 != 0) {
      pick = 0;
    }
    c = static_cast<char>(BYTES[pick]);
  }
  return catalog;
}

// The locales and tables the tests use: LOCPATH at the test locales, the
// tables' folder as the current folder; the C locale afterwards.
class CacheConversion : public ::testing::Test {
 protected:
  CacheConversion()
      : locpath_("LOCPATH", NLSPRINT_TEST_LOCALES),
        folder_(NLSPRINT_TEST_TABLES) {}
  ~CacheConversion() override { setlocale(LC_ALL, "C"); }
  void SetUp() override { ASSERT_TRUE(folder_.entered()); }

 private:
  scoped_env locpath_;
  scoped_current_folder folder_;
};

TEST_F(CacheConversion, PiecesGiveWhatTheWholeCatalogGives) {
  struct terminal {
    const char* locale;
    uint32_t code_page;  // the terminal's table, 0 for none
    int double_byte;
  };
  const terminal terminals[] = {
      {"de_DE.UTF-8", 0, 0},       // UTF-8: every character kept
      {"de_DE.UTF-8", 0, 1},       // the locale's rule under UTF-8
      {"C", 0, 0},                 // the locale's rule, ASCII only
      {"en_US.ISO-8859-1", 0, 0},  // the locale's rule, Latin-1
      {"zh_TW.BIG5", 950, 0},      // the terminal's table
  };
  const size_t pieces[] = {1, 2, 3, 5, 16, 17, 100};
  std::mt19937 random(23);
  // 1252, whose letters keep their bytes; 37 (EBCDIC), whose bytes stand
  // for other characters; 942, with lead bytes.
  for (uint32_t catalog_code_page : {1252u, 37u, 942u}) {
    cp_tables* catalog_tables = make_cp_tables(catalog_code_page);
    ASSERT_NE(catalog_tables, nullptr) << catalog_code_page;
    for (const terminal& t : terminals) {
      ASSERT_NE(setlocale(LC_ALL, t.locale), nullptr) << t.locale;
      cp_tables* terminal_tables =
          t.code_page != 0 ? make_cp_tables(t.code_page) : nullptr;
      const cache_target target = {terminal_tables, t.locale, t.double_byte};
      for (int round = 0; round < 600; ++round) {
        const std::string catalog = random_catalog(&random, random() % 301);
        const converted whole = convert(target, catalog_tables, catalog, 0);
        for (size_t piece : pieces) {
          const converted in_pieces =
              convert(target, catalog_tables, catalog, piece);
          EXPECT_EQ(in_pieces.status, whole.status)
              << t.locale << " piece " << piece << " catalog "
              << shown(catalog);
          EXPECT_EQ(shown(in_pieces.bytes), shown(whole.bytes))
              << t.locale << " piece " << piece << " catalog "
              << shown(catalog);
        }
        if (HasFailure()) break;
      }
      delete terminal_tables;
    }
    delete catalog_tables;
  }
}

// On a UTF-8 terminal a language without double-byte characters gets each
// character up to 0xFF as its byte and every other as "\u" and four
// lowercase digits; a catalog with a byte that has no character gets no
// cache; a final 0x1A stays last.
TEST_F(CacheConversion, Utf8TerminalKeepsEveryCharacter) {
  ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  cp_tables* tables = make_cp_tables(1252);
  ASSERT_NE(tables, nullptr);
  const cache_target target = {nullptr, "UTF-8", 0};
  std::mt19937 random(29);
  for (int round = 0; round < 4000; ++round) {
    // Now and then one of several pieces.
    const size_t length =
        round % 200 == 0 ? 20000 + random() % 20000 : random() % 301;
    const std::string catalog = random_catalog(&random, length);
    size_t size = catalog.size();
    const bool end_mark = size > 0 && catalog[size - 1] == '\x1A';
    if (end_mark) --size;
    std::string expected;
    int expected_status = NLS_OK;
    for (size_t i = 0; i < size; ++i) {
      wchar_t c = 0;
      int32_t flag = 0;
      ASSERT_EQ(cp_to_wchar(tables,
                            reinterpret_cast<const unsigned char*>(&catalog[i]),
                            &c, L'?', &flag),
                1);
      if (flag != 0) {
        expected_status = NLS_NOT_CONVERTED;
        break;
      }
      if (c <= 0xFF) {
        expected.push_back(static_cast<char>(c));
      } else {
        char escape[8];
        snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
        expected += escape;
      }
    }
    if (end_mark) expected.push_back('\x1A');
    for (size_t piece : {size_t{7}, size_t{16384}}) {
      const converted got = convert(target, tables, catalog, piece);
      ASSERT_EQ(got.status, expected_status) << shown(catalog);
      if (expected_status == NLS_OK) {
        ASSERT_EQ(shown(got.bytes), shown(expected)) << shown(catalog);
      }
    }
  }
  delete tables;
}

}  // namespace
