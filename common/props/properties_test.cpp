#include "common/props/properties.h"

#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/props/out_of_memory.h"
#include "common/props/properties_internal.h"
#include "testing/files.h"

namespace {

using std::string_literals::operator""s;

// Texts are written as UTF-32 literals and narrowed to the table's units,
// so one case serves both widths.
template <typename W>
std::basic_string<W> wide(const std::u32string& text) {
  std::basic_string<W> out;
  for (char32_t c : text) out.push_back(static_cast<W>(c));
  return out;
}

template <typename W>
std::u32string utf32(const W* text) {
  std::u32string out;
  for (; *text != 0; ++text) {
    out.push_back(static_cast<char32_t>(static_cast<uint32_t>(*text)));
  }
  return out;
}

struct Entry {
  std::u32string key;
  std::u32string value;
};

// The table as (key, value) pairs in visit order.
template <typename W>
std::vector<std::pair<std::u32string, std::u32string>> entries(
    const Properties<W>& table) {
  std::vector<std::pair<std::u32string, std::u32string>> out;
  W** keys = table.keys();
  for (W** key = keys; *key != nullptr; ++key) {
    out.emplace_back(utf32(*key), utf32(table.lookup(*key)));
  }
  free(keys);
  return out;
}

template <typename W>
std::vector<std::u32string> visit_order(const Properties<W>& table) {
  std::vector<std::u32string> out;
  for (const auto& entry : entries(table)) out.push_back(entry.first);
  return out;
}

template <typename W>
void insert_text(Properties<W>* table, const std::u32string& key,
                 const std::u32string& value) {
  table->insert_copy(wide<W>(key).c_str(), wide<W>(value).c_str());
}

template <typename W>
const W* lookup_text(const Properties<W>& table, const std::u32string& key) {
  return table.lookup(wide<W>(key).c_str());
}

// A temporary file holding bytes, positioned at its start.
// A new, empty file open for reading and writing, in the process's
// temporary folder. Not tmpfile(): under Wine that makes its files in the
// drive's root, and one call among the thousands of a run failed there in
// CI beside other test processes. Sixteen names are used in turn: every
// test closes its file long before it asks for sixteen more.
FILE* scratch_file() {
  static temp_folder folder;
  static unsigned serial = 0;
  if (!folder.ok()) return nullptr;
  const std::string name = "scratch" + std::to_string(serial++ % 16);
  return fopen(folder.file(name).c_str(), "w+b");
}

FILE* file_with(const std::string& bytes) {
  FILE* file = scratch_file();
  if (file == nullptr) return nullptr;
  fwrite(bytes.data(), 1, bytes.size(), file);
  rewind(file);
  return file;
}

std::string file_contents(FILE* file) {
  std::string out;
  rewind(file);
  char block[4096];
  size_t got;
  while ((got = fread(block, 1, sizeof(block), file)) > 0) {
    out.append(block, got);
  }
  return out;
}

template <typename W>
class PropertiesTest : public ::testing::Test {};
using Widths = ::testing::Types<char16_t, wchar_t>;
// The builds run without RTTI, so the unit types are named here.
struct WidthNames {
  template <typename W>
  static std::string GetName(int) {
    return std::is_same<W, char16_t>::value ? "char16_t" : "wchar_t";
  }
};
TYPED_TEST_SUITE(PropertiesTest, Widths, WidthNames);

// Every case is read from memory and again from a file.
TYPED_TEST(PropertiesTest, LoadParsesTheTextForm) {
  const struct {
    std::string text;
    std::vector<Entry> want;
  } cases[] = {
      // Separators.
      {"a=1", {{U"a", U"1"}}},
      {"a = 1", {{U"a", U"1"}}},
      {"a:1", {{U"a", U"1"}}},
      {"a 1", {{U"a", U"1"}}},
      {"a\t=\t1", {{U"a", U"1"}}},
      {"a:=1", {{U"a", U"=1"}}},
      {"a==1", {{U"a", U"=1"}}},
      {"a =  :1", {{U"a", U":1"}}},
      {"a", {{U"a", U""}}},
      {"a=", {{U"a", U""}}},
      {"=1", {{U"", U"1"}}},
      {":1", {{U"", U"1"}}},
      {"   a = 1 \n", {{U"a", U"1 "}}},
      // Comments only where an entry begins.
      {"  #word\n", {}},
      {"!word\n\t# x\r\nk=v", {{U"k", U"v"}}},
      {"#only, no line end", {}},
      {"a=1 #word", {{U"a", U"1 #word"}}},
      {"a#b=1", {{U"a#b", U"1"}}},
      {"a\\b=1", {{U"a\\b", U"1"}}},
      // Line ends and continuations.
      {"a=1\nb=2", {{U"a", U"1"}, {U"b", U"2"}}},
      {"a=1\r\nb=2\r\n", {{U"a", U"1"}, {U"b", U"2"}}},
      {"a=1\rb=2\r", {{U"a", U"1"}, {U"b", U"2"}}},
      {"a=x\\\n   y\n", {{U"a", U"xy"}}},
      {"a=x\\\r\n   y\n", {{U"a", U"xy"}}},
      {"a=x\\\r \ty", {{U"a", U"xy"}}},
      {"a=x\\\rz", {{U"a", U"xz"}}},
      {"a=x\\\r\rb=2", {{U"a", U"x"}, {U"b", U"2"}}},
      {"a=x\\\n\nb=2", {{U"a", U"x"}, {U"b", U"2"}}},
      {"a=x\\\n\\\n  y", {{U"a", U"xy"}}},
      // Escapes.
      {"a=\\n\\r\\t\\\\\\=\\:\\#\\!\\ |", {{U"a", U"\n\r\t\\=:#! |"}}},
      {"a=\\q\\\"", {{U"a", U"q\""}}},
      {"a=\\ lead", {{U"a", U" lead"}}},
      {"a=\\u0041\\uu0042", {{U"a", U"AB"}}},
      {"a=\\u00e9", {{U"a", U"\u00e9"}}},
      {"a=\\u00e9x", {{U"a", U"\u00e9x"}}},
      {"a=\\u00E9\\uFFFF\\uabcd", {{U"a", U"\u00e9\uffff\uabcd"}}},
      // A malformed \u stores nothing; reading resumes at the offending
      // character.
      {"a=\\u00g1", {{U"a", U"g1"}}},
      {"a=\\uzz", {{U"a", U"zz"}}},
      {"a=\\u12\nb=1", {{U"a", U""}, {U"b", U"1"}}},
      {"a=\\u00\\u0041", {{U"a", U"A"}}},
      {"a=x\\u1", {{U"a", U"x"}}},
      {"a=x\\u", {{U"a", U"x"}}},
      {"a=x\\uu", {{U"a", U"x"}}},
      // A backslash as the last character stores nothing.
      {"a=x\\", {{U"a", U"x"}}},
      // Later entries win; the key keeps its place.
      {"a=1\na=2", {{U"a", U"2"}}},
      {"", {}},
      {" \t\r\n\n", {}},
  };
  for (const auto& c : cases) {
    for (int from_file = 0; from_file < 2; ++from_file) {
      SCOPED_TRACE(::testing::Message()
                   << (from_file ? "file: " : "memory: ") << c.text);
      Properties<TypeParam> table;
      if (from_file) {
        FILE* file = file_with(c.text);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(table.load(file), 1);
        fclose(file);
      } else {
        EXPECT_EQ(
            table.load(reinterpret_cast<const unsigned char*>(c.text.data()),
                       static_cast<int32_t>(c.text.size())),
            1);
      }
      EXPECT_EQ(table.count(), static_cast<int32_t>(c.want.size()));
      for (const Entry& want : c.want) {
        const TypeParam* value = lookup_text(table, want.key);
        ASSERT_NE(value, nullptr)
            << "key " << ::testing::PrintToString(want.key);
        EXPECT_EQ(utf32(value), want.value);
      }
    }
  }
}

// The work buffer starts at 80 units and doubles; the file is read in
// blocks, so the longest text also crosses block boundaries.
TYPED_TEST(PropertiesTest, LoadReadsLongKeysAndValuesWhole) {
  for (size_t length : {79u, 80u, 81u, 160u, 161u, 320u, 321u, 140000u}) {
    std::string key(length, 'k');
    std::string value;
    for (size_t i = 0; i < length; ++i) value.push_back('a' + i % 26);
    const std::string text = key + "=" + value + "\n";
    for (int from_file = 0; from_file < 2; ++from_file) {
      SCOPED_TRACE(::testing::Message()
                   << length << (from_file ? " file" : ""));
      Properties<TypeParam> table;
      FILE* file = nullptr;
      if (from_file) {
        file = file_with(text);
        ASSERT_NE(file, nullptr);
        table.load(file);
        fclose(file);
      } else {
        table.load(reinterpret_cast<const unsigned char*>(text.data()),
                   static_cast<int32_t>(text.size()));
      }
      const auto got = entries(table);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].first, std::u32string(key.begin(), key.end()));
      EXPECT_EQ(got[0].second, std::u32string(value.begin(), value.end()));
    }
  }
}

// Bytes are ISO 8859-1: 0x80-0xFF become U+0080-U+00FF, in keys and values.
TYPED_TEST(PropertiesTest, LoadTakesHighBytesAsLatin1) {
  std::string text = "k\xE9y=";
  std::u32string want;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    text.push_back(static_cast<char>(byte));
    want.push_back(static_cast<char32_t>(byte));
  }
  FILE* file = file_with(text);
  ASSERT_NE(file, nullptr);
  Properties<TypeParam> from_file;
  from_file.load(file);
  fclose(file);
  Properties<TypeParam> from_memory;
  from_memory.load(reinterpret_cast<const unsigned char*>(text.data()),
                   static_cast<int32_t>(text.size()));
  for (const Properties<TypeParam>* table : {&from_file, &from_memory}) {
    const TypeParam* value = lookup_text(*table, U"k\u00e9y");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(utf32(value), want);
  }
}

// The buffer is read to its given size; a zero byte is one more unit.
TYPED_TEST(PropertiesTest, LoadFromMemoryReadsPastZeroBytes) {
  const std::string text = "a=1\0x\nb=2"s;
  Properties<TypeParam> table;
  table.load(reinterpret_cast<const unsigned char*>(text.data()),
             static_cast<int32_t>(text.size()));
  EXPECT_EQ(table.count(), 2);
  const TypeParam* a = lookup_text(table, U"a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a[0], '1');
  EXPECT_EQ(a[1], 0);
  EXPECT_EQ(a[2], 'x');
  EXPECT_EQ(a[3], 0);
  ASSERT_NE(lookup_text(table, U"b"), nullptr);
  EXPECT_EQ(utf32(lookup_text(table, U"b")), U"2");

  // Only size bytes count: the rest of the text is not read.
  Properties<TypeParam> prefix;
  prefix.load(reinterpret_cast<const unsigned char*>(text.data()), 2);
  EXPECT_EQ(
      entries(prefix),
      (std::vector<std::pair<std::u32string, std::u32string>>{{U"a", U""}}));
}

TYPED_TEST(PropertiesTest, LoadFromFileStartsAtItsPosition) {
  FILE* file = file_with("skipped=1\na=2\n");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(fseek(file, 10, SEEK_SET), 0);
  Properties<TypeParam> table;
  table.load(file);
  EXPECT_EQ(visit_order(table), std::vector<std::u32string>{U"a"});
  EXPECT_NE(feof(file), 0);
  fclose(file);
}

// Buckets (h AND 0xFF): "a" 129, "abc" 131, "port" 148, "key" 153, "A" 161,
// "" 255. The visit order is bucket order, whatever the order of insertion.
// "\uffffA" works the formula through a unit that clears high bits:
// after U+FFFF, h = 0xFFFF001F; then ((h >> 13) | (h << 3)) = 0xFFFFFFF8,
// XOR 0x41 XOR 0x1F = 0xFFFFFFA6, bucket 166 (between "C" 163 and "G" 167).
TYPED_TEST(PropertiesTest, VisitOrderFollowsTheBuckets) {
  const std::vector<std::u32string> by_bucket = {
      U"a", U"abc", U"port", U"key", U"A", U"C", U"\uffffA", U"G", U""};
  for (int reversed = 0; reversed < 2; ++reversed) {
    Properties<TypeParam> table;
    std::vector<std::u32string> order = by_bucket;
    if (reversed == 0) std::swap(order[0], order[3]);  // "key" before "a"
    if (reversed == 1) order.assign(by_bucket.rbegin(), by_bucket.rend());
    for (const auto& key : order) insert_text(&table, key, U"v");
    EXPECT_EQ(visit_order(table), by_bucket) << "reversed " << reversed;
  }
}

// "ba" and "a" share bucket 129: insertion order, kept when a value is
// replaced.
TYPED_TEST(PropertiesTest, ChainsKeepInsertionOrder) {
  const std::vector<std::vector<std::u32string>> orders = {{U"ba", U"a"},
                                                           {U"a", U"ba"}};
  for (const auto& order : orders) {
    Properties<TypeParam> table;
    for (const auto& key : order) insert_text(&table, key, U"old");
    insert_text(&table, order[0], U"new");
    EXPECT_EQ(visit_order(table), order);
    EXPECT_EQ(table.count(), 2);
    EXPECT_EQ(utf32(lookup_text(table, order[0])), U"new");
    EXPECT_EQ(utf32(lookup_text(table, order[1])), U"old");
  }
}

// insert takes both strings; a repeated key gives up the passed key and the
// old value (the leak checker of the sanitizer build sees the rest).
TYPED_TEST(PropertiesTest, InsertOwnsWhatItIsGiven) {
  Properties<TypeParam> table;
  const auto owned = [](const std::u32string& text) {
    const auto units = wide<TypeParam>(text);
    TypeParam* copy =
        static_cast<TypeParam*>(malloc((units.size() + 1) * sizeof(TypeParam)));
    memcpy(copy, units.c_str(), (units.size() + 1) * sizeof(TypeParam));
    return copy;
  };
  TypeParam* first_key = owned(U"key");
  table.insert(first_key, owned(U"1"));
  table.insert(owned(U"key"), owned(U"2"));
  EXPECT_EQ(table.count(), 1);
  TypeParam** keys = table.keys();
  EXPECT_EQ(keys[0], first_key);  // the node keeps its own key object
  EXPECT_EQ(keys[1], nullptr);
  free(keys);
  EXPECT_EQ(utf32(lookup_text(table, U"key")), U"2");
}

// Entries that load made and entries given to insert replace each other's
// values and are removed in any mix; each string is freed the way it was
// allocated (AddressSanitizer reports any other free), and a removed node is
// used again.
TYPED_TEST(PropertiesTest, LoadedAndInsertedEntriesMix) {
  Properties<TypeParam> table;
  insert_text(&table, U"inserted", U"1");
  const std::string text = "loaded=2\ninserted=3\nshort=\n";
  table.load(reinterpret_cast<const unsigned char*>(text.data()),
             static_cast<int32_t>(text.size()));
  EXPECT_EQ(utf32(lookup_text(table, U"inserted")), U"3");
  insert_text(&table, U"loaded", U"4");
  EXPECT_EQ(utf32(lookup_text(table, U"loaded")), U"4");
  table.remove(wide<TypeParam>(U"short").c_str());
  table.remove(wide<TypeParam>(U"inserted").c_str());
  for (int round = 0; round < 1000; ++round) {
    insert_text(&table, U"again", U"5");
    table.remove(wide<TypeParam>(U"again").c_str());
  }
  table.load(reinterpret_cast<const unsigned char*>(text.data()),
             static_cast<int32_t>(text.size()));
  EXPECT_EQ(visit_order(table),
            (std::vector<std::u32string>{U"loaded", U"inserted", U"short"}));
  EXPECT_EQ(utf32(lookup_text(table, U"loaded")), U"2");
}

TYPED_TEST(PropertiesTest, NewTableIsEmpty) {
  Properties<TypeParam> table;
  EXPECT_EQ(table.count(), 0);
  TypeParam** keys = table.keys();
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys[0], nullptr);
  free(keys);
  EXPECT_EQ(lookup_text(table, U""), nullptr);
  EXPECT_EQ(lookup_text(table, U"a"), nullptr);
  table.remove(wide<TypeParam>(U"a").c_str());
  EXPECT_EQ(table.count(), 0);
}

TYPED_TEST(PropertiesTest, LookupFallsBackOnDefaults) {
  Properties<TypeParam> base;
  insert_text(&base, U"both", U"base");
  insert_text(&base, U"base only", U"base");
  Properties<TypeParam> middle(&base);
  insert_text(&middle, U"middle only", U"middle");
  Properties<TypeParam> table(&middle);
  insert_text(&table, U"both", U"table");

  EXPECT_EQ(utf32(lookup_text(table, U"both")), U"table");
  EXPECT_EQ(utf32(lookup_text(table, U"base only")), U"base");
  EXPECT_EQ(utf32(lookup_text(table, U"middle only")), U"middle");
  EXPECT_EQ(lookup_text(table, U"none"), nullptr);
  EXPECT_EQ(table.count(), 1);
  EXPECT_EQ(visit_order(table), std::vector<std::u32string>{U"both"});

  // Removing here uncovers the default; the defaults table never changes.
  table.remove(wide<TypeParam>(U"both").c_str());
  table.remove(wide<TypeParam>(U"base only").c_str());
  EXPECT_EQ(utf32(lookup_text(table, U"both")), U"base");
  EXPECT_EQ(utf32(lookup_text(table, U"base only")), U"base");
  EXPECT_EQ(base.count(), 2);
}

// "a", "ba", "ca" share bucket 129. Removing the head, the middle or the
// tail leaves the others in order, and a later key still goes to the tail.
TYPED_TEST(PropertiesTest, RemoveUnlinksFromTheChain) {
  const std::vector<std::u32string> chain = {U"a", U"ba", U"ca"};
  for (size_t gone = 0; gone < chain.size(); ++gone) {
    Properties<TypeParam> table;
    for (const auto& key : chain) insert_text(&table, key, U"v");
    insert_text(&table, U"key", U"v");
    table.remove(wide<TypeParam>(chain[gone]).c_str());
    table.remove(wide<TypeParam>(U"absent").c_str());
    insert_text(&table, U"da", U"v");
    std::vector<std::u32string> want;
    for (size_t i = 0; i < chain.size(); ++i) {
      if (i != gone) want.push_back(chain[i]);
    }
    want.push_back(U"da");
    want.push_back(U"key");
    EXPECT_EQ(visit_order(table), want) << "removed " << gone;
    EXPECT_EQ(table.count(), 4);
    EXPECT_EQ(lookup_text(table, chain[gone]), nullptr);
  }
}

// Many keys, many removals, against a plain map. Keys ending in the same
// character below U+2000 land in one bucket (the hash keeps little more
// than the last unit), so each such group must visit in the order its
// survivors were first inserted.
TYPED_TEST(PropertiesTest, AgreesWithAModelUnderInsertAndRemove) {
  std::mt19937 rng(6);
  Properties<TypeParam> table;
  std::map<std::u32string, std::u32string> model;
  std::map<char32_t, std::vector<std::u32string>> groups;
  for (int step = 0; step < 20000; ++step) {
    std::u32string key = U"QAFNLS";
    const unsigned number = rng() % 3000;
    for (unsigned n = number, i = 0; i < 4; ++i, n /= 10) {
      key.insert(key.begin() + 6, static_cast<char32_t>('0' + n % 10));
    }
    auto& group = groups[key.back()];
    if (rng() % 3 == 0) {
      table.remove(wide<TypeParam>(key).c_str());
      if (model.erase(key) != 0) {
        group.erase(std::find(group.begin(), group.end(), key));
      }
    } else {
      const std::u32string value = U"v" + std::u32string(1, U'a' + step % 26);
      insert_text(&table, key, value);
      if (model.count(key) == 0) group.push_back(key);
      model[key] = value;
    }
  }
  ASSERT_EQ(table.count(), static_cast<int32_t>(model.size()));
  for (const auto& entry : model) {
    const TypeParam* value = lookup_text(table, entry.first);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(utf32(value), entry.second);
  }
  std::map<char32_t, std::vector<std::u32string>> seen;
  for (const auto& key : visit_order(table)) seen[key.back()].push_back(key);
  for (auto& group : groups) {
    EXPECT_EQ(seen[group.first], group.second) << "last unit " << group.first;
  }
}

template <typename W>
std::u32string listing(const Properties<W>& table, int32_t size,
                       int32_t* length) {
  std::vector<W> buffer(static_cast<size_t>(size) + 1, W('#'));
  *length = table.list(buffer.data(), size);
  EXPECT_EQ(buffer[static_cast<size_t>(size)], W('#')) << "wrote past size";
  if (size == 0) return U"";
  return utf32(buffer.data());
}

TYPED_TEST(PropertiesTest, ListToABufferMeasuresAndFits) {
  const std::u32string header = U"-- listing properties --\n";
  Properties<TypeParam> empty;
  EXPECT_EQ(empty.list(nullptr, 0), 25);
  EXPECT_EQ(empty.list(nullptr, 100), 25);

  Properties<TypeParam> one;
  insert_text(&one, U"k", U"v");
  EXPECT_EQ(one.list(nullptr, 0), 29);
  int32_t length = 0;
  // The header needs 26 units, an entry its length and its terminator.
  EXPECT_EQ(listing(one, 25, &length), U"");
  EXPECT_EQ(length, 29);
  EXPECT_EQ(listing(one, 26, &length), header);
  EXPECT_EQ(length, 29);
  EXPECT_EQ(listing(one, 29, &length), header);
  EXPECT_EQ(listing(one, 30, &length), header + U"k=v\n");
  EXPECT_EQ(length, 29);

  // A value of 40 units is listed whole, one of 41 cut to 40 and "...".
  const std::u32string forty(40, U'x');
  Properties<TypeParam> values;
  insert_text(&values, U"a", forty);
  insert_text(&values, U"b", forty + U"y");
  const int32_t measured = values.list(nullptr, 0);
  EXPECT_EQ(measured, 25 + (1 + 40 + 2) + (1 + 46));
  EXPECT_EQ(listing(values, measured + 1, &length),
            header + U"a=" + forty + U"\n" + U"b=" + forty + U"...\n");
  // What was written, one unit less than the measure of a cut value.
  EXPECT_EQ(length, measured - 1);

  // Once an entry does not fit, no later entry is written.
  Properties<TypeParam> chain;
  insert_text(&chain, U"a", U"1");
  insert_text(&chain, U"ba", forty + U"y");
  insert_text(&chain, U"c", U"3");
  EXPECT_EQ(listing(chain, 25 + 4 + 20, &length), header + U"a=1\n");
  EXPECT_EQ(length, chain.list(nullptr, 0));
}

// The listing is the locale's multibyte form: plain bytes for ASCII, UTF-8
// under a UTF-8 locale, a surrogate pair as one character, '?' for what the
// locale cannot write.
TYPED_TEST(PropertiesTest, ListToAFileWritesTheLocalesForm) {
  Properties<TypeParam> table;
  insert_text(&table, U"a", U"1");
  insert_text(&table, U"key", std::u32string(41, U'x'));
  FILE* file = scratch_file();
  ASSERT_NE(file, nullptr);
  table.list(file);
  EXPECT_EQ(file_contents(file), "-- listing properties --\na=1\nkey=" +
                                     std::string(40, 'x') + "...\n");
  fclose(file);

  // The value: U+00E9, U+1F600 (a surrogate pair in 16-bit units), and a
  // lone low surrogate, which no locale can write.
  std::basic_string<TypeParam> value = wide<TypeParam>(U"\u00e9");
  if (sizeof(TypeParam) == 2) {
    value += {static_cast<TypeParam>(0xD83D), static_cast<TypeParam>(0xDE00),
              static_cast<TypeParam>(0xDC00)};
  } else {
    value += {static_cast<TypeParam>(0x1F600), static_cast<TypeParam>(0xDC00)};
  }
  Properties<TypeParam> text;
  text.insert_copy(wide<TypeParam>(U"k").c_str(), value.c_str());

  // With a 32-bit wchar_t the pair reaches the C library as one character;
  // with a 16-bit one as two units, neither of which converts alone.
  const bool whole_pairs = sizeof(wchar_t) == 4;
  const struct {
    std::vector<const char*> names;
    std::string want;  // empty: not checked with this C library
  } locales[] = {
      {{"C.UTF-8", "C.utf8", "en_US.UTF-8"},
       whole_pairs ? "\xC3\xA9\xF0\x9F\x98\x80?" : ""},
      {{".1252", "English_United States.1252", "en_US.ISO-8859-1"},
       whole_pairs ? "\xE9??" : "\xE9???"},
  };
  const char* before = setlocale(LC_CTYPE, nullptr);
  const std::string saved = before == nullptr ? "C" : before;
  int checked = 0;
  for (const auto& locale : locales) {
    if (locale.want.empty()) continue;
    const char* name = nullptr;
    for (const char* candidate : locale.names) {
      if (setlocale(LC_CTYPE, candidate) != nullptr) {
        name = candidate;
        break;
      }
    }
    if (name == nullptr) continue;
    file = scratch_file();
    ASSERT_NE(file, nullptr);
    text.list(file);
    const std::string got = file_contents(file);
    fclose(file);
    setlocale(LC_CTYPE, saved.c_str());
    EXPECT_EQ(got, "-- listing properties --\nk=" + locale.want + "\n") << name;
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no UTF-8 or Latin-1 locale to list in";
}

// What store writes into a buffer of size bytes. The tests' texts hold no
// zero byte, so the output ends at the first zero; the byte after the
// buffer must stay untouched.
template <typename W>
std::string stored(const Properties<W>& table, const W* header,
                   int32_t size = 4096) {
  std::string buffer(static_cast<size_t>(size), '\0');
  buffer.push_back('#');
  EXPECT_EQ(
      table.store(reinterpret_cast<unsigned char*>(&buffer[0]), size, header),
      1);
  EXPECT_EQ(buffer.back(), '#') << "wrote past size";
  buffer.pop_back();
  return buffer.substr(0, buffer.find('\0'));
}

TYPED_TEST(PropertiesTest, StoreWritesKeysRawAndValuesEscaped) {
  const struct {
    std::u32string value;
    std::string want;
  } cases[] = {
      {U"\t\u00e9\\", "k=\\t\\u00E9\\\\\n"},
      {U"\n\r", "k=\\n\\r\n"},
      {U" ~=:#!", "k=\\ ~=:#!\n"},  // a leading space is kept by escaping it
      {U"a b ", "k=a b \n"},
      {U"\x01\x1f\x7f\u0100\u1234\uabcd\uffff",
       "k=\\u0001\\u001F\\u007F\\u0100\\u1234\\uABCD\\uFFFF\n"},
  };
  for (const auto& c : cases) {
    Properties<TypeParam> table;
    insert_text(&table, U"k", c.value);
    EXPECT_EQ(stored(table, static_cast<const TypeParam*>(nullptr)), c.want);
  }

  // Keys and the header go out unit by unit, low 8 bits, unescaped.
  Properties<TypeParam> table;
  insert_text(&table, U"a\\b\u00e9", U"1");
  insert_text(&table, U"key", U"2");
  EXPECT_EQ(stored(table, wide<TypeParam>(U" head\u00e9 ").c_str()),
            "# head\xE9 \na\\b\xE9=1\nkey=2\n");

  // The wide build's units above U+FFFF are written by their low 16 bits.
  if (sizeof(TypeParam) == 4) {
    Properties<TypeParam> wide_unit;
    insert_text(&wide_unit, U"k", U"\U0001F600");
    EXPECT_EQ(stored(wide_unit, static_cast<const TypeParam*>(nullptr)),
              "k=\\uF600\n");
  }
}

TYPED_TEST(PropertiesTest, StoreToMemoryDropsWhatDoesNotFit) {
  Properties<TypeParam> table;
  insert_text(&table, U"ab", U"c");
  EXPECT_EQ(stored(table, static_cast<const TypeParam*>(nullptr), 4), "ab=c");
  EXPECT_EQ(stored(table, static_cast<const TypeParam*>(nullptr), 0), "");
  EXPECT_EQ(table.store(nullptr, 0, nullptr), 1);
}

TYPED_TEST(PropertiesTest, StoreToAFileWritesWhatStoreToMemoryWrites) {
  Properties<TypeParam> table;
  insert_text(&table, U"b", U"\u00e9\n");
  insert_text(&table, U"a", U"x");
  const auto header = wide<TypeParam>(U"catalog");
  FILE* file = scratch_file();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(table.store(file, header.c_str()), 1);
  EXPECT_EQ(file_contents(file), "#catalog\na=x\nb=\\u00E9\\n\n");
  EXPECT_EQ(file_contents(file), stored(table, header.c_str()));
  fclose(file);
}

// Random tables stored and loaded back are the same tables. Keys are raw
// bytes in the text, so their units stay below 0x100 and avoid separators,
// blanks, line ends and a leading comment mark; values may hold any unit.
TYPED_TEST(PropertiesTest, StoreThenLoadGivesTheSameTable) {
  std::mt19937 rng(7);
  const auto key_unit = [&rng](bool first) {
    for (;;) {
      const char32_t unit = 1 + rng() % 0xFF;
      if (unit == '=' || unit == ':' || unit == ' ' || unit == '\t' ||
          unit == '\n' || unit == '\r') {
        continue;
      }
      if (first && (unit == '#' || unit == '!')) continue;
      return unit;
    }
  };
  for (int round = 0; round < 40; ++round) {
    Properties<TypeParam> table;
    const int entries_wanted = static_cast<int>(rng() % 60);
    for (int i = 0; i < entries_wanted; ++i) {
      std::u32string key;
      const size_t key_length = rng() % 12;
      for (size_t j = 0; j < key_length; ++j) key.push_back(key_unit(j == 0));
      std::u32string value;
      const size_t value_length = rng() % 100;
      for (size_t j = 0; j < value_length; ++j) {
        // Mostly the characters the escapes are about, then any unit.
        const char32_t special[] = {U' ', U'\t', U'\n', U'\r', U'\\',    U'u',
                                    U'=', U'#',  U'!',  U':',  U'\u00e9'};
        value.push_back(rng() % 2 ? special[rng() % 11] : 1 + rng() % 0xFFFF);
      }
      insert_text(&table, key, value);
    }
    const std::string text =
        stored(table, wide<TypeParam>(U"h").c_str(), 1 << 16);
    Properties<TypeParam> from_memory;
    from_memory.load(reinterpret_cast<const unsigned char*>(text.data()),
                     static_cast<int32_t>(text.size()));
    EXPECT_EQ(entries(from_memory), entries(table)) << text;

    FILE* file = scratch_file();
    ASSERT_NE(file, nullptr);
    table.store(file, static_cast<const TypeParam*>(nullptr));
    rewind(file);
    Properties<TypeParam> from_file;
    from_file.load(file);
    fclose(file);
    EXPECT_EQ(entries(from_file), entries(table));
  }
}

// A random properties text: entries whose keys repeat, separators of every
// form, values full of escapes (broken \u ones too), continuation lines,
// comments, blank lines and every kind of line end, runs of awkward bytes,
// and sometimes the text cut anywhere, so that the input ends inside an
// escape or a continuation.
std::string random_properties_text(std::mt19937& rng, size_t pieces) {
  const auto pick = [&rng](const std::vector<std::string>& pool) {
    return pool[rng() % pool.size()];
  };
  const std::vector<std::string> keys = {
      "a",   "b",
      "key", "QAFNLS00017",
      "k#",  "a\\b",
      "x!y", "\xE9\xFF",
      "ab",  "a.key.longer.than.two.steps.of.the.parser"};
  const std::vector<std::string> separators = {"=", ":",  " ",  " = ",  "\t:\t",
                                               "",  "==", ":=", " \t ", "=:"};
  // Plain pieces, a zero byte among them, then escapes (broken \u ones
  // too) and continuations.
  std::vector<std::string> value_pieces = {std::string(1, '\0')};
  for (const char* plain : {"word", " ", "\t", "=", ":", "#", "!", "u", "0041",
                            "\x80\xFF", "a plain value longer than a step"}) {
    value_pieces.push_back(plain);
  }
  for (const char* escape :
       {"\\n",      "\\t",      "\\r",       "\\\\",       "\\=",
        "\\ ",      "\\#",      "\\q",       "\\u00e9",    "\\u30B5",
        "\\uFFFF",  "\\uu0041", "\\uuu00E9", "\\u12",      "\\u",
        "\\uzz",    "\\u00g1",  "\\u004",    "\\u\\u0041", "\\\n   ",
        "\\\r\n\t", "\\\r",     "\\\r\r",    "\\\r ",      "\\\n\\\n  "}) {
    value_pieces.push_back(escape);
  }
  const std::vector<std::string> line_ends = {"\n",   "\r\n",   "\r", "\n\n",
                                              "\\\n", "\r\r\n", ""};
  const std::vector<std::string> other_lines = {
      "# comment\n", "!comment\r\n", "  # indented \\\n",
      "\n",          " \t\r\n",      "#",
      "!",           "\\\n",         "=\n",
      ":v\n"};
  const std::string awkward =
      std::string("\\\n\r \t=:#!u0aF", 14) + std::string(1, '\0') + "\x80\xFF";
  std::string text;
  for (size_t i = 0; i < pieces; ++i) {
    switch (rng() % 8) {
      case 0:
        text += pick(other_lines);
        break;
      case 1:
        for (size_t n = rng() % 12; n > 0; --n) {
          text.push_back(awkward[rng() % awkward.size()]);
        }
        break;
      default: {
        text += pick(keys) + pick(separators);
        for (size_t n = rng() % 8; n > 0; --n) text += pick(value_pieces);
        text += pick(line_ends);
        break;
      }
    }
  }
  if (rng() % 4 == 0 && !text.empty()) text.resize(rng() % text.size());
  return text;
}

// load reads in bulk and writes each entry straight into the table's
// blocks; ReferenceLoad reads one character at a time, as the parser always
// has. On random texts both give the same table: the same entries with the
// same values in the same visit order, from memory and from a file, into a
// new table and into one that already holds entries (some given to insert,
// some of the same keys as the text). Long texts make entries cross the
// table's blocks and the file's read blocks.
TYPED_TEST(PropertiesTest, LoadAgreesWithTheReferenceParser) {
  using Reference = props_internal::ReferenceLoad;
  std::mt19937 rng(17);
  for (int round = 0; round < 4000; ++round) {
    const size_t pieces = round % 500 == 0  ? 4000 + rng() % 4000
                          : round % 50 == 0 ? 500 + rng() % 2000
                                            : rng() % 40;
    const std::string text = random_properties_text(rng, pieces);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const int32_t size = static_cast<int32_t>(text.size());
    const bool prefilled = round % 3 == 0;
    SCOPED_TRACE(::testing::Message()
                 << "round " << round << (prefilled ? ", prefilled" : "")
                 << ": " << ::testing::PrintToString(text.substr(0, 400)));
    const auto prefill = [prefilled](Properties<TypeParam>* table) {
      if (!prefilled) return;
      insert_text(table, U"a", U"inserted");
      insert_text(table, U"zz", U"inserted");
      const std::string earlier = "key=loaded before\nb=loaded before\n";
      table->load(reinterpret_cast<const unsigned char*>(earlier.data()),
                  static_cast<int32_t>(earlier.size()));
    };

    Properties<TypeParam> want;
    prefill(&want);
    EXPECT_EQ(Reference::load(&want, bytes, size), 1);
    Properties<TypeParam> from_memory;
    prefill(&from_memory);
    EXPECT_EQ(from_memory.load(bytes, size), 1);
    EXPECT_EQ(from_memory.count(), want.count());
    EXPECT_EQ(entries(from_memory), entries(want));

    FILE* file = file_with(text);
    ASSERT_NE(file, nullptr);
    Properties<TypeParam> want_file;
    prefill(&want_file);
    EXPECT_EQ(Reference::load(&want_file, file), 1);
    EXPECT_NE(feof(file), 0);
    rewind(file);
    Properties<TypeParam> from_file;
    prefill(&from_file);
    EXPECT_EQ(from_file.load(file), 1);
    EXPECT_NE(feof(file), 0);
    fclose(file);
    EXPECT_EQ(entries(from_file), entries(want));
    EXPECT_EQ(entries(want_file), entries(want));

    // A second load into the same table replaces values in place.
    EXPECT_EQ(Reference::load(&want, bytes, size / 2), 1);
    EXPECT_EQ(from_memory.load(bytes, size / 2), 1);
    EXPECT_EQ(entries(from_memory), entries(want));
    if (::testing::Test::HasFailure()) break;
  }
}

#if PROPS_SSE2_STEP
// The parser's vector step against the step one byte at a time, on random
// blocks rich in the bytes that end runs: the same count of plain bytes and
// the same units written, for keys and values, in both widths.
TYPED_TEST(PropertiesTest, VectorStepAgreesWithTheByteStep) {
  using props_internal::RunOf;
  using props_internal::STEP_BYTES;
  const std::string awkward =
      std::string("\\\n\r \t=:#!ua\x80\xFF", 14) + std::string(1, '\0');
  std::mt19937 rng(23);
  for (int round = 0; round < 20000; ++round) {
    unsigned char bytes[STEP_BYTES];
    // From no awkward byte at all to nothing but awkward bytes.
    const unsigned awkward_share = rng() % 5;
    for (unsigned char& byte : bytes) {
      byte = rng() % 4 < awkward_share
                 ? static_cast<unsigned char>(awkward[rng() % awkward.size()])
                 : static_cast<unsigned char>(rng());
    }
    TypeParam want[STEP_BYTES];
    TypeParam got[STEP_BYTES];
    EXPECT_EQ(props_internal::plain_step_sse2<RunOf::key>(bytes, got),
              props_internal::plain_step_bytes<RunOf::key>(bytes, want));
    EXPECT_EQ(memcmp(got, want, sizeof want), 0);
    EXPECT_EQ(props_internal::plain_step_sse2<RunOf::value>(bytes, got),
              props_internal::plain_step_bytes<RunOf::value>(bytes, want));
    EXPECT_EQ(memcmp(got, want, sizeof want), 0);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "block "
                    << ::testing::PrintToString(std::string(
                           reinterpret_cast<const char*>(bytes), STEP_BYTES));
      break;
    }
  }
}
#endif

// The libraries' one exit when memory runs out: the program's choice when it
// made one, else the message on standard error and abort().
[[noreturn]] void exit_with_status_7(const char*) { exit(7); }

TEST(OutOfMemoryDeathTest, EndsThroughTheExitTheProgramChose) {
  EXPECT_EXIT(
      {
        set_out_of_memory_exit(exit_with_status_7);
        out_of_memory("Properties");
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_DEATH(
      {
        set_out_of_memory_exit(exit_with_status_7);
        set_out_of_memory_exit(nullptr);
        out_of_memory("Str");
      },
      "Str: out of memory");
}

}  // namespace
