/*
 * Checks the locale lookups with gtest: each case pairs an input with its expected constant text,
 * and a loop compares them with EXPECT_STREQ. The language cases include fallbacks to "en" and a
 * locale identifier with bits above the low 16 set. The charset cases include pages expected to
 * give "Cp850". The last test only checks that the running machine's language and code page give
 * non-null texts.
 */
#include "cli/nls/locale.h"

#include <gtest/gtest.h>

namespace {

TEST(LanguageCode, TableRowsAndFallbacks) {
  struct {
    unsigned id;
    const char* code;
  } cases[] = {
      {0x0804, "zh_CN"}, {0x0404, "zh_TW"}, {0x0C04, "zhCN"},  {0x1004, "zhCN"},
      {0x0416, "pt_BR"}, {0x0816, "en"},    {0x041A, "hr"},    {0x081A, "hr"},
      {0x0C1A, "hr"},    {0x0429, "fy"},    {0x040D, "iw"},    {0x0421, "in"},
      {0x0414, "no"},    {0x0814, "no"},    {0x0439, "en"},    {0x0407, "de"},
      {0x0C07, "de"},    {0x0411, "ja"},    {0x0412, "ko"},    {0x0409, "en"},
      {0x040C, "fr"},    {0x0C0A, "es"},    {0x042A, "vi"},    {0x0436, "af"},
      // Only the low 16 bits of a locale identifier are the language.
      {0x00010407, "de"}, {0x0000, "en"},
  };
  // The id is streamed in hex on failure, the form the table's identifiers are written in.
  for (const auto& c : cases)
    EXPECT_STREQ(language_code_for(c.id), c.code) << std::hex << c.id;
}

TEST(Charset, TableAndDefault) {
  struct {
    unsigned cp;
    const char* name;
  } cases[] = {
      {850, "Cp850"},       {1252, "Cp850"},         {1250, "Cp850"},
      {932, "Shift_JIS"},   {936, "GBK"},            {949, "MS949"},
      {950, "Cp950"},       {10002, "Big5"},         {10008, "GB_2312-80"},
      {20936, "GB2312"},    {50225, "ISO-2022-KR"},  {50227, "ISO-2022-CN"},
      {50935, "ISO-2022-CN-EXT"}, {51932, "EUC-JP"}, {51949, "EUC-KR"},
      {52936, "HZ-GB-2312"}, {54936, "GB18030"},     {65000, "UTF-7"},
      {65001, "UTF-8"},     {0, "Cp850"},
  };
  for (const auto& c : cases) EXPECT_STREQ(charset_for(c.cp), c.name) << c.cp;
}

// The results depend on the machine the test runs on, so only non-null is checked.
TEST(Locale, NeverNull) {
  EXPECT_NE(getlocale(), nullptr);
  EXPECT_NE(getcp(), nullptr);
}

}  // namespace
