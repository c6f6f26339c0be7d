/*
 * Turns a numeric language id into a catalog language code, and a code page into a charset name,
 * by searching two fixed tables in order. When nothing matches, the fallbacks are "en" and
 * "Cp850". getlocale and getcp pass the platform's values through these lookups.
 */
#include "cli/nls/locale.h"

#include "common/platform/platform.h"

namespace {

struct LanguageRow {
  unsigned short primary;
  // A row with a nonzero sub matches only that sub-language of its primary language.
  unsigned short sub;  // 0: any sub-language
  const char* code;
};

// Searched in this order; the first match wins. Chinese has two specific
// rows before its catch-all "zhCN" (no underscore, on purpose), and
// Portuguese only the Brazilian row.
const LanguageRow LANGUAGES[] = {
    {0x36, 0, "af"},       {0x0F, 0, "is"},       {0x1C, 0, "sq"},
    {0x21, 0, "in"},       {0x01, 0, "ar"},       {0x10, 0, "it"},
    {0x2D, 0, "eu"},       {0x11, 0, "ja"},       {0x23, 0, "be"},
    {0x12, 0, "ko"},       {0x02, 0, "bg"},       {0x26, 0, "lv"},
    {0x03, 0, "ca"},       {0x27, 0, "lt"},       {0x04, 0x02, "zh_CN"},
    {0x04, 0x01, "zh_TW"}, {0x04, 0, "zhCN"},     {0x1A, 0, "hr"},
    {0x14, 0, "no"},       {0x05, 0, "cs"},       {0x15, 0, "pl"},
    {0x06, 0, "da"},       {0x16, 0x01, "pt_BR"}, {0x13, 0, "nl"},
    {0x18, 0, "ro"},       {0x09, 0, "en"},       {0x19, 0, "ru"},
    {0x25, 0, "et"},       {0x38, 0, "fo"},       {0x1B, 0, "sk"},
    {0x29, 0, "fy"},       {0x24, 0, "sl"},       {0x0B, 0, "fi"},
    {0x0A, 0, "es"},       {0x0C, 0, "fr"},       {0x1D, 0, "sv"},
    {0x07, 0, "de"},       {0x1E, 0, "th"},       {0x08, 0, "el"},
    {0x1F, 0, "tr"},       {0x0D, 0, "iw"},       {0x22, 0, "uk"},
    {0x0E, 0, "hu"},       {0x2A, 0, "vi"},
};

struct CharsetRow {
  unsigned code_page;
  const char* name;
};

// Code page 1252 also maps to "Cp850".
const CharsetRow CHARSETS[] = {
    {850, "Cp850"},         {1252, "Cp850"},        {932, "Shift_JIS"},
    {936, "GBK"},           {949, "MS949"},         {950, "Cp950"},
    {10002, "Big5"},        {10008, "GB_2312-80"},  {20936, "GB2312"},
    {50225, "ISO-2022-KR"}, {50227, "ISO-2022-CN"}, {50935, "ISO-2022-CN-EXT"},
    {51932, "EUC-JP"},      {51949, "EUC-KR"},      {52936, "HZ-GB-2312"},
    {54936, "GB18030"},     {65000, "UTF-7"},       {65001, "UTF-8"},
};

}  // namespace

const char* language_code_for(unsigned language_id) {
  // Only the low 16 bits count: 10 bits of primary language and 6 of sub-language. 0x0804 gives
  // primary 0x04, sub 2, so "zh_CN"; 0x0C04 gives sub 3, which falls to "zhCN". 0x0816 gives
  // primary 0x16, sub 2: no row matches, so the result is "en".
  unsigned id = language_id & 0xFFFFu;
  unsigned primary = id & 0x3FFu;
  unsigned sub = id >> 10;
  for (const LanguageRow& row : LANGUAGES)
    if (row.primary == primary && (row.sub == 0 || row.sub == sub))
      return row.code;
  // Reached for any id without a matching row, zero included.
  return "en";
}

const char* charset_for(unsigned code_page) {
  for (const CharsetRow& row : CHARSETS)
    if (row.code_page == code_page) return row.name;
  // Any code page not in the table, zero included, gets "Cp850".
  return "Cp850";
}

const char* getlocale(void) {
  return language_code_for(plat_user_language_id());
}

const char* getcp(void) { return charset_for(plat_ansi_code_page()); }
