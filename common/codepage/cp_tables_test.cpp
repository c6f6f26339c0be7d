// cp_tables against table files made for each case: the range rules of a
// block, the counts and lead bytes that indexing derives, code page
// substitution, loading once, and damaged files. Runs natively and under
// Wine (where the tables live in named shared memory); every table content
// has a code page number of its own, since a live shared object of the same
// name would be reused. Other test programs may run at the same time in the
// same Wine prefix, so the numbers made up here are 61xxx.
#include "common/codepage/cp_tables.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/codepage/testing/table_image.h"
#include "common/codepage/testing/test_code_page_policy.h"
#include "testing/process.h"

namespace {

// One code page character (one or two bytes) for lookup_to_unicode, with a
// zero after it.
struct to_unicode_case {
  unsigned char bytes[3];
  uint16_t expected;
  int32_t double_byte;
};

struct from_unicode_case {
  uint16_t value;
  uint16_t expected;
};

// Blocks that use every range form: a listed and a run range in both
// positions, a block without a second range, an entry 0xFFFF, and gaps.
table_description range_rules_table() {
  table_description t;
  // Single bytes: run 0x20..0x7E as themselves, then listed 0xA1..0xA3.
  t.to_unicode.push_back(block(0x00, run_range(0x20, 0x7E, 0x0020),
                               listed_range(0xA1, {0x00A1, 0xFFFF, 0x20AC})));
  // Lead byte 0x81: listed 0x40..0x42, then run 0x80..0x8F from U+3000.
  t.to_unicode.push_back(block(0x81,
                               listed_range(0x40, {0x3000, 0x3001, 0x3002}),
                               run_range(0x80, 0x8F, 0x3010)));
  // Lead byte 0x83: one run, no second range.
  t.to_unicode.push_back(block(0x83, run_range(0x00, 0xFF, 0x4E00)));

  // U+00xx: listed 0x41..0x43 (0x42 unmapped), then run 0x61..0x7A.
  t.from_unicode.push_back(block(0x00, listed_range(0x41, {0x41, 0xFFFF, 0x43}),
                                 run_range(0x61, 0x7A, 0x61)));
  // U+30xx: run 0x00..0x02 from 0x8140, then listed 0x10..0x11.
  t.from_unicode.push_back(block(0x30, run_range(0x00, 0x02, 0x8140),
                                 listed_range(0x10, {0x8180, 0x8181})));
  // U+FFxx: a run that would pass the last 16-bit value.
  t.from_unicode.push_back(block(0xFF, run_range(0xF0, 0xF3, 0xFFFD)));
  return t;
}

TEST(CpTablesRanges, LooksUpEveryRangeForm) {
  table_folder folder;
  ASSERT_EQ(folder.write_table(61001, range_rules_table()), 1);
  cp_tables tables(61001);
  ASSERT_EQ(tables.load(), 1);
  EXPECT_EQ(tables.to_unicode_count(), 0x84u);
  EXPECT_EQ(tables.from_unicode_count(), 0x100u);

  static const to_unicode_case to_cases[] = {
      {{0x20, 0, 0}, 0x0020, 0},     // first byte of a first-position run
      {{0x41, 0, 0}, 0x0041, 0},     // inside it
      {{0x7E, 0, 0}, 0x007E, 0},     // last byte
      {{0x7F, 0, 0}, 0xFFFF, 0},     // between the two ranges
      {{0xA1, 0, 0}, 0x00A1, 0},     // second-position listed range
      {{0xA2, 0, 0}, 0xFFFF, 0},     // an entry 0xFFFF
      {{0xA3, 0, 0}, 0x20AC, 0},     // last listed entry
      {{0xA4, 0, 0}, 0xFFFF, 0},     // past the second range
      {{0x00, 0x41, 0}, 0xFFFF, 0},  // a zero byte is never a character
      {{0x81, 0x40, 0}, 0x3000, 1},  // lead byte, first-position listed range
      {{0x81, 0x42, 0}, 0x3002, 1},
      {{0x81, 0x43, 0}, 0xFFFF, 1},  // trail byte in neither range
      {{0x81, 0x80, 0}, 0x3010, 1},  // second-position run
      {{0x81, 0x8F, 0}, 0x301F, 1},
      {{0x81, 0x90, 0}, 0xFFFF, 1},
      {{0x81, 0x00, 0}, 0xFFFF, 1},  // the trail byte is read whatever it is
      {{0x82, 0x40, 0}, 0xFFFF, 0},  // no block of its own: block 0, one byte
      {{0x83, 0x00, 0}, 0x4E00, 1},  // a run over all 256 trail bytes
      {{0x83, 0xFF, 0}, 0x4EFF, 1},
      {{0x84, 0x40, 0}, 0xFFFF, 0},  // not below the count: block 0
  };
  for (const to_unicode_case& c : to_cases) {
    int32_t double_byte = -1;
    EXPECT_EQ(tables.lookup_to_unicode(c.bytes, &double_byte), c.expected)
        << std::hex << int{c.bytes[0]} << " " << int{c.bytes[1]};
    EXPECT_EQ(double_byte, c.double_byte) << std::hex << int{c.bytes[0]};
    EXPECT_EQ(tables.lookup_to_unicode(c.bytes, nullptr), c.expected);
  }

  static const from_unicode_case from_cases[] = {
      {0x0040, 0xFFFF},                    // below the first range
      {0x0041, 0x0041},                    // first-position listed range
      {0x0042, 0xFFFF},                    // an entry 0xFFFF
      {0x0043, 0x0043}, {0x0044, 0xFFFF},  // between the ranges
      {0x0061, 0x0061},                    // second-position run
      {0x007A, 0x007A}, {0x007B, 0xFFFF},
      {0x3000, 0x8140},  // first-position run
      {0x3002, 0x8142}, {0x3003, 0xFFFF},
      {0x3010, 0x8180},  // second-position listed range
      {0x3011, 0x8181}, {0x3012, 0xFFFF},
      {0x3100, 0xFFFF},  // below the count, but no block
      {0xFFF0, 0xFFFD},  // a run near the top of the 16-bit values
      {0xFFF1, 0xFFFE}, {0xFFF2, 0xFFFF},  // reaches 0xFFFF: no mapping
      {0xFFF3, 0xFFFF},  // would pass it: no mapping, not a wrapped value
  };
  for (const from_unicode_case& c : from_cases) {
    EXPECT_EQ(tables.lookup_from_unicode(c.value), c.expected)
        << std::hex << c.value;
  }
}

TEST(CpTablesIndexing, CountsFollowTheHighestBlock) {
  table_folder folder;
  // Only the to-Unicode bit 0 and the from-Unicode bit 0x30.
  table_description single_byte;
  single_byte.to_unicode.push_back(block(0, run_range(0x01, 0xFF, 0x0001)));
  single_byte.from_unicode.push_back(block(0x30, listed_range(0x00, {0x21})));
  ASSERT_EQ(folder.write_table(61011, single_byte), 1);
  // Bit 255 of both maps.
  table_description top;
  top.to_unicode.push_back(block(0, listed_range(0x41, {0x0041})));
  top.to_unicode.push_back(block(0xFF, listed_range(0x41, {0xFF41})));
  top.from_unicode.push_back(block(0xFF, listed_range(0x41, {0xFF41})));
  ASSERT_EQ(folder.write_table(61012, top), 1);
  // No blocks at all.
  ASSERT_EQ(folder.write_table(61013, table_description()), 1);

  cp_tables single(61011);
  ASSERT_EQ(single.load(), 1);
  EXPECT_EQ(single.to_unicode_count(), 1u);
  EXPECT_EQ(single.from_unicode_count(), 0x31u);
  // Without lead bytes every byte is one character of block 0.
  for (unsigned byte : {0x01u, 0x81u, 0xFFu}) {
    const unsigned char text[] = {static_cast<unsigned char>(byte), 0x41, 0};
    int32_t double_byte = -1;
    EXPECT_EQ(single.lookup_to_unicode(text, &double_byte), byte);
    EXPECT_EQ(double_byte, 0) << byte;
  }
  EXPECT_EQ(single.lookup_from_unicode(0x3000), 0x21);
  EXPECT_EQ(single.lookup_from_unicode(0x3100), 0xFFFF);  // high byte == count

  cp_tables highest(61012);
  ASSERT_EQ(highest.load(), 1);
  EXPECT_EQ(highest.to_unicode_count(), 256u);
  EXPECT_EQ(highest.from_unicode_count(), 256u);
  const unsigned char lead_ff[] = {0xFF, 0x41, 0};
  int32_t double_byte = 0;
  EXPECT_EQ(highest.lookup_to_unicode(lead_ff, &double_byte), 0xFF41);
  EXPECT_EQ(double_byte, 1);
  EXPECT_EQ(highest.lookup_from_unicode(0xFF41), 0xFF41);
  EXPECT_EQ(highest.lookup_from_unicode(0x0041), 0xFFFF);

  cp_tables empty(61013);
  ASSERT_EQ(empty.load(), 1);
  EXPECT_EQ(empty.to_unicode_count(), 0u);
  EXPECT_EQ(empty.from_unicode_count(), 0u);
  const unsigned char letter[] = {0x41, 0};
  double_byte = -1;
  EXPECT_EQ(empty.lookup_to_unicode(letter, &double_byte), 0xFFFF);
  EXPECT_EQ(double_byte, 0);
  EXPECT_EQ(empty.lookup_from_unicode(0x0041), 0xFFFF);
}

// A table whose one from-Unicode entry tells which file it came from.
table_description marked_table(uint16_t mark) {
  table_description t;
  t.from_unicode.push_back(block(0, listed_range(0x41, {mark})));
  return t;
}

TEST(CpTablesCodePage, SubstitutesBeforeNamingTheFile) {
  struct substitution_case {
    uint32_t constructed;
    uint32_t held;
  };
  static const substitution_case cases[] = {
      {932, 942}, {934, 944}, {936, 946}, {938, 948},
      {942, 942}, {946, 946}, {37, 37},   {1252, 1252},
  };
  table_folder folder;
  test_default_code_page(61021);
  for (const substitution_case& c : cases) {
    // Only the file of the held number exists; the constructed one would
    // not load.
    ASSERT_EQ(
        folder.write_table(c.held, marked_table(static_cast<uint16_t>(c.held))),
        1);
    cp_tables tables(c.constructed);
    EXPECT_EQ(tables.code_page(), c.held) << c.constructed;
    EXPECT_EQ(tables.loaded(), 0) << "construction loads nothing";
    ASSERT_EQ(tables.load(), 1) << c.constructed;
    EXPECT_EQ(tables.lookup_from_unicode(0x41), c.held) << c.constructed;
    ASSERT_EQ(folder.remove_table(c.held), 1);
  }

  // 0 is the policy's default code page, then substituted like any other.
  ASSERT_EQ(folder.write_table(61021, marked_table(0x6121)), 1);
  cp_tables default_tables(0);
  EXPECT_EQ(default_tables.code_page(), 61021u);
  ASSERT_EQ(default_tables.load(), 1);
  EXPECT_EQ(default_tables.lookup_from_unicode(0x41), 0x6121);
  test_default_code_page(936);
  EXPECT_EQ(cp_tables(0).code_page(), 946u);
  test_default_code_page(0);
}

TEST(CpTablesLoad, LoadsOnceAndRetriesAfterFailure) {
  table_folder folder;
  cp_tables tables(61031);
  // No file yet: the load fails and leaves the object unloaded.
  EXPECT_EQ(tables.load(), 0);
  EXPECT_EQ(tables.loaded(), 0);
  EXPECT_EQ(make_cp_tables(61031), nullptr);

  // A later call tries again and finds the file.
  ASSERT_EQ(folder.write_table(61031, marked_table(0x3131)), 1);
  ASSERT_EQ(tables.load(), 1);
  EXPECT_EQ(tables.loaded(), 1);

  // Once loaded, load() does not look at the file system again.
  ASSERT_EQ(folder.remove_table(61031), 1);
  EXPECT_EQ(tables.load(), 1);
  EXPECT_EQ(tables.lookup_from_unicode(0x41), 0x3131);
}

// An object holds no lookup arrays of its own until it loads: built over
// leftover bytes it must answer as not loaded, before a load and after a
// failed one, and from its table once loaded.
TEST(CpTablesLoad, AnswersFromItsStateNotFromLeftoverBytes) {
  table_folder folder;
  alignas(cp_tables) unsigned char storage[sizeof(cp_tables)];
  memset(storage, 0xA5, sizeof storage);
  cp_tables* tables = new (storage) cp_tables(61061);
  for (int round = 0; round < 2; ++round) {
    for (unsigned c = 0; c < 256; ++c) {
      ASSERT_EQ(tables->first_byte(static_cast<unsigned char>(c)),
                CP_NO_MAPPING);
      ASSERT_EQ(tables->lead_values(static_cast<unsigned char>(c)), nullptr);
    }
    EXPECT_EQ(tables->load(), 0);  // no file yet
  }
  // A double-byte table: 0x81 leads, 'A' maps, nothing else does.
  table_description t;
  t.to_unicode.push_back(block(0x00, listed_range(0x41, {0x0041})));
  t.to_unicode.push_back(block(0x81, listed_range(0x40, {0x3000})));
  t.from_unicode.push_back(block(0x00, listed_range(0x41, {0x41})));
  t.from_unicode.push_back(block(0x30, listed_range(0x00, {0x8140})));
  ASSERT_EQ(folder.write_table(61061, t), 1);
  ASSERT_EQ(tables->load(), 1);
  EXPECT_EQ(tables->first_byte('A'), 0x41u);
  EXPECT_EQ(tables->first_byte(0x81), cp_tables::LEAD_BYTE);
  EXPECT_EQ(tables->first_byte(0x82), CP_NO_MAPPING);
  EXPECT_EQ(tables->lead_values(0x82), nullptr);
  ASSERT_NE(tables->lead_values(0x81), nullptr);
  EXPECT_EQ(tables->lead_values(0x81)[0x40], 0x3000);
  EXPECT_EQ(tables->lead_values(0x81)[0x41], CP_NO_MAPPING);
  const unsigned char pair[] = {0x81, 0x40, 0};
  EXPECT_EQ(tables->lookup_to_unicode(pair, nullptr), 0x3000);
  EXPECT_EQ(tables->lookup_from_unicode(0x3000), 0x8140);
  EXPECT_EQ(tables->lookup_from_unicode(0x3001), CP_NO_MAPPING);
  EXPECT_EQ(tables->lookup_from_unicode(0x4E00), CP_NO_MAPPING);
  tables->~cp_tables();
}

TEST(CpTablesLoad, MakeCpTablesReturnsALoadedObject) {
  table_folder folder;
  ASSERT_EQ(folder.write_table(61041, marked_table(0x4141)), 1);
  cp_tables* tables = make_cp_tables(61041);
  ASSERT_NE(tables, nullptr);
  EXPECT_EQ(tables->loaded(), 1);
  EXPECT_EQ(tables->code_page(), 61041u);
  EXPECT_EQ(tables->lookup_from_unicode(0x41), 0x4141);
  delete tables;
}

TEST(CpTablesLoad, NoFolderMeansNoTable) {
  test_code_page_folder("");
  cp_tables tables(61051);
  EXPECT_EQ(tables.load(), 0);
}

// A sound image to damage: two to-Unicode blocks, one from-Unicode block.
std::string damage_base() {
  table_description t;
  t.to_unicode.push_back(block(0, run_range(0x20, 0x7E, 0x20)));
  t.to_unicode.push_back(block(0x81, listed_range(0x40, {0x3000, 0x3001})));
  t.from_unicode.push_back(block(0x30, listed_range(0x00, {0x8140, 0x8141})));
  return table_image(t);
}

// Offsets in damage_base(): header 80, block 0 (6 bytes), block 0x81
// (8 bytes), then the from-Unicode block 0x30 (8 bytes) at 94.
constexpr size_t FROM_BLOCK_AT = 94;

struct damage_case {
  const char* what;
  std::string (*damage)(std::string image);
};

const damage_case DAMAGE_CASES[] = {
    {"empty file", [](std::string) { return std::string(); }},
    {"shorter than the length word",
     [](std::string image) { return image.substr(0, 3); }},
    {"header cut short, length word says so",
     [](std::string image) {
       image.resize(40);
       set_image_word(&image, 0, 40);
       return image;
     }},
    {"length word below the header size",
     [](std::string image) {
       set_image_word(&image, 0, 79);
       return image;
     }},
    {"length word larger than the file",
     [](std::string image) {
       set_image_word(&image, 0, static_cast<uint32_t>(image.size() + 1));
       return image;
     }},
    {"length word of 4 GiB",
     [](std::string image) {
       set_image_word(&image, 0, 0xFFFFFFFFu);
       return image;
     }},
    {"to-Unicode offset beyond the end",
     [](std::string image) {
       set_image_word(&image, 8, static_cast<uint32_t>(image.size() + 1));
       return image;
     }},
    {"from-Unicode offset beyond the end",
     [](std::string image) {
       set_image_word(&image, 12, 0xFFFFFFF0u);
       return image;
     }},
    {"from-Unicode offset at the end, with a block",
     [](std::string image) {
       set_image_word(&image, 12, static_cast<uint32_t>(image.size()));
       return image;
     }},
    {"block head cut by the end",
     [](std::string image) {
       image.resize(FROM_BLOCK_AT + 2);
       set_image_word(&image, 0, static_cast<uint32_t>(image.size()));
       return image;
     }},
    {"block entries running past the end",
     [](std::string image) {
       image[FROM_BLOCK_AT + 1] = '\x05';  // six entries where two are stored
       return image;
     }},
    {"bitmap claims a block after the last one",
     [](std::string image) {
       set_image_word(&image, 48 + 4 * 7, 0x80000000u);  // bit 255
       return image;
     }},
};

TEST(CpTablesLoad, RefusesDamagedImages) {
  table_folder folder;
  const std::string base = damage_base();
  ASSERT_FALSE(base.empty());
  ASSERT_EQ(folder.write_bytes(61060, base), 1);
  ASSERT_EQ(cp_tables(61060).load(), 1) << "the undamaged image loads";

  uint32_t code_page = 61061;
  for (const damage_case& c : DAMAGE_CASES) {
    ASSERT_EQ(folder.write_bytes(code_page, c.damage(base)), 1) << c.what;
    cp_tables tables(code_page);
    EXPECT_EQ(tables.load(), 0) << c.what;
    EXPECT_EQ(tables.loaded(), 0) << c.what;
    EXPECT_EQ(tables.to_unicode_count(), 0u) << c.what;
    EXPECT_EQ(tables.lookup_from_unicode(0x3000), 0xFFFF) << c.what;
    ++code_page;
  }
}

// Bytes after the table data are not part of it: the length word decides.
TEST(CpTablesLoad, ReadsExactlyTheLengthWord) {
  table_folder folder;
  std::string image = damage_base();
  image += "trailing bytes that are not table data";
  ASSERT_EQ(folder.write_bytes(61081, image), 1);
  cp_tables tables(61081);
  ASSERT_EQ(tables.load(), 1);
  EXPECT_EQ(tables.lookup_from_unicode(0x3001), 0x8141);
}

// The largest table is the same on every platform: the size of the Windows
// shared-memory object. Larger ones are refused before any memory is taken.
TEST(CpTablesLoad, ImagesLoadUpTo256KiB) {
  table_folder folder;
  const std::string base = table_image(marked_table(0x6190));
  ASSERT_FALSE(base.empty());
  const struct {
    uint32_t code_page;
    size_t size;
    int loads;
  } cases[] = {
      {61090, 4096, 1},        {61091, 0x40000 - 1, 1}, {61092, 0x40000, 1},
      {61093, 0x40000 + 1, 0}, {61094, 0x50000, 0},
  };
  for (const auto& c : cases) {
    // The length word covers the padding, as if the table were that long.
    std::string image = base;
    image.resize(c.size, '\0');
    set_image_word(&image, 0, static_cast<uint32_t>(c.size));
    ASSERT_EQ(folder.write_bytes(c.code_page, image), 1) << c.size;
    cp_tables tables(c.code_page);
    EXPECT_EQ(tables.load(), c.loads) << c.size;
    EXPECT_EQ(tables.lookup_from_unicode(0x41), c.loads ? 0x6190 : 0xFFFF)
        << c.size;
  }
}

// What the notice hook heard, one "method: text" each.
std::vector<std::string> notices;

void keep_notice(const char* method, const char* text) {
  notices.push_back(std::string(method) + ": " + text);
}

// A load that fails says why, with the system's reason when the system gave
// one; a load that works says nothing.
TEST(CpTablesLoad, NoticesSayWhyATableDidNotLoad) {
  table_folder folder;
  const std::string good = table_image(marked_table(0x6195));
  ASSERT_FALSE(good.empty());
  std::string too_long = good;
  too_long.resize(0x40001, '\0');
  set_image_word(&too_long, 0, 0x40001);
  std::string offset_beyond = good;
  set_image_word(&offset_beyond, 12, static_cast<uint32_t>(good.size() + 8));
  // The number of "file not found" in the system's own words.
  const char* not_found = TEST_ON_WINDOWS ? "(error 2)" : "(errno 2)";
  const struct {
    uint32_t code_page;
    const char* what;
    const std::string* bytes;  // null: no file
    const char* said;          // null: nothing
  } cases[] = {
      {61095, "a sound table", &good, nullptr},
      {61096, "no file", nullptr, not_found},
      {61097, "a table over 256 KiB", &too_long,
       "beyond the largest table (262144 bytes)"},
      {61098, "a map beyond the end", &offset_beyond, "is damaged"},
  };
  cp_set_notice_hook(keep_notice);
  for (const auto& c : cases) {
    if (c.bytes != nullptr) {
      ASSERT_EQ(folder.write_bytes(c.code_page, *c.bytes), 1) << c.what;
    }
    notices.clear();
    cp_tables tables(c.code_page);
    EXPECT_EQ(tables.load(), c.said == nullptr ? 1 : 0) << c.what;
    if (c.said == nullptr) {
      EXPECT_TRUE(notices.empty()) << c.what << ": " << notices[0];
      continue;
    }
    ASSERT_EQ(notices.size(), 1u) << c.what;
    const std::string& notice = notices[0];
    EXPECT_EQ(notice.rfind("cp_tables::load: DBGError: ", 0), 0u) << notice;
    EXPECT_NE(notice.find(folder.table_path(c.code_page)), std::string::npos)
        << notice;
    EXPECT_NE(notice.find(c.said), std::string::npos) << notice;
  }
  cp_set_notice_hook(nullptr);
  // Without a hook nothing is heard.
  notices.clear();
  EXPECT_EQ(cp_tables(61096).load(), 0);
  EXPECT_TRUE(notices.empty());
}

}  // namespace
