// The entry scan against the properties parser: for every key, the value
// that parsing only the entry found gives must be the value a load of the
// whole text gives, and a key the whole text lacks must not be found.
#include "tools/nlsprint/entry_scan.h"

#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/props/properties.h"

namespace {

std::wstring as_wide(const std::string& bytes) {
  std::wstring wide;
  for (unsigned char c : bytes) wide.push_back(static_cast<wchar_t>(c));
  return wide;
}

std::string shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// The value of key by way of the scan, or null when it finds none.
const wchar_t* scanned_value(const std::string& text, const wchar_t* key,
                             Properties<wchar_t>* table) {
  const unsigned char* bytes =
      reinterpret_cast<const unsigned char*>(text.data());
  size_t start = 0;
  size_t end = 0;
  if (!find_last_entry(bytes, text.size(), key, &start, &end)) return nullptr;
  EXPECT_LE(start, end);
  EXPECT_LE(end, text.size());
  (void)table->load(bytes + start, static_cast<int32_t>(end - start));
  return table->lookup(key);
}

void expect_same_as_whole_load(const std::string& text) {
  Properties<wchar_t> whole;
  (void)whole.load(reinterpret_cast<const unsigned char*>(text.data()),
                   static_cast<int32_t>(text.size()));
  wchar_t** keys = whole.keys();
  std::vector<std::wstring> asked;
  for (wchar_t** k = keys; *k != nullptr; ++k) asked.push_back(*k);
  free(keys);
  for (const char* absent : {"", "a", "ab", "zz", "a\\b"}) {
    asked.push_back(as_wide(absent));
  }
  for (const std::wstring& key : asked) {
    Properties<wchar_t> one;
    const wchar_t* expected = whole.lookup(key.c_str());
    const wchar_t* got = scanned_value(text, key.c_str(), &one);
    if (expected == nullptr) {
      EXPECT_EQ(got, nullptr) << "text \"" << shown(text) << "\"";
    } else {
      ASSERT_NE(got, nullptr) << "text \"" << shown(text) << "\"";
      EXPECT_EQ(std::wstring(got), std::wstring(expected))
          << "text \"" << shown(text) << "\"";
    }
  }
}

TEST(EntryScan, FindsWhatAWholeLoadFinds) {
  const std::string texts[] = {
      "a=1\nb=2\n",
      "a=1\r\nb=2\r\n",
      "a=1\rb=2",
      "a=x\\\n   y\nb=2\n",       // continued line
      "a=x\\\r\n  y\r\nb=2\r\n",  // continued line, CR LF
      "a=x\\\r b\nb=2",           // backslash, CR, blank: continued
      "a=x\\\rb=2\n",             // backslash, CR, other: goes on
      "a=x\\\\\nb=2\n",           // escaped backslash, then the line end
      "a=\\u0041\\uu0042\nb=\\u00\n",
      "a=\\u\nb=2",             // cut escape: the line end ends it
      "  # comment \\\nb=2\n",  // no continuation in comments
      "! also a comment\na=1",
      "a#b=1\na=2\n",
      "a\\b=1\n",    // backslash in a key
      "a=1\na=2\n",  // the last entry wins
      "a\n",         // key without value
      "=empty key\n",
      ":x\na:b=c\n",
      "a \t = \t 1\n",
      "a 1\na:1\n",
      "a=1\\",  // backslash at the end
      "a=\"quoted\"\n",
      std::string("a\0x=1\nb=2\0y\n", 13),  // zero bytes end strings
      "",
  };
  for (const std::string& text : texts) expect_same_as_whole_load(text);
}

TEST(EntryScan, AgreesWithTheParserOnRandomTexts) {
  // Texts made of the characters that matter to the format.
  const char alphabet[] = {'a',  'b', '=', ':', ' ', '\t', '\n', '\r',
                           '\\', 'u', '0', 'F', '#', '!',  '"',  '\0'};
  std::mt19937 random(8);
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 40, ' ');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    expect_same_as_whole_load(text);
    if (HasFailure()) break;
  }
}

}  // namespace
