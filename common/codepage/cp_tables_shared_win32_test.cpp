// The Windows loader: table images shared between processes through named
// shared memory, the lock that keeps a half-filled image from being used,
// the 256 KiB limit of an image and the security the objects get. Tests that
// need a second process run this program again as a child, with a test
// filter that picks the child's part and the details in the environment.
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/codepage/cp_tables.h"
#include "common/codepage/testing/table_image.h"
#include "common/codepage/testing/test_code_page_policy.h"
#include "common/platform/platform.h"
#include "testing/child_process.h"
#include "testing/environment.h"
#include "testing/files.h"
#include "testing/objects_win32.h"

namespace {

// What a child is asked to do, through the environment.
const char CHILD_FOLDER[] = "CP_SHARED_TEST_FOLDER";
const char CHILD_CODE_PAGE[] = "CP_SHARED_TEST_CODE_PAGE";
// "mark/last_high[/other]": the mark the load must give (0: the load must
// fail), the last block of the table, and another mark also taken.
const char CHILD_MARK[] = "CP_SHARED_TEST_MARK";
// A file the child makes once it holds the lock (HoldLock).
const char CHILD_READY[] = "CP_SHARED_TEST_READY";

// A table whose from-Unicode map holds a block for every high byte from
// 0x00 to last_high (256 listed entries each, about 516 bytes a block), with
// U+0041 -> mark and every other value v of block h -> h * 0x100 + low.
// Large tables make the creator's filling window wide.
table_description marked_table(uint16_t mark, unsigned last_high = 0) {
  table_description t;
  t.to_unicode.push_back(block(0, run_range(0x20, 0x7E, 0x20)));
  for (unsigned high = 0; high <= last_high; ++high) {
    std::vector<uint16_t> entries(256);
    for (unsigned low = 0; low < 256; ++low) {
      entries[low] = static_cast<uint16_t>(((high * 0x100 + low) ^ 0x5A5A));
    }
    if (high == 0) entries[0x41] = mark;
    t.from_unicode.push_back(block(high, listed_range(0, entries)));
  }
  return t;
}

// Checks what marked_table() put in, up to its last block.
void expect_marked(const cp_tables& tables, uint16_t mark, unsigned last_high,
                   const char* what) {
  EXPECT_EQ(tables.from_unicode_count(), last_high + 1) << what;
  EXPECT_EQ(tables.lookup_from_unicode(0x41), mark) << what;
  const unsigned value = last_high * 0x100 + 0xFE;
  EXPECT_EQ(tables.lookup_from_unicode(static_cast<uint16_t>(value)),
            (value ^ 0x5A5A) & 0xFFFF)
      << what;
}

std::string own_path() {
  char path[1024];
  return plat_executable_path(path, sizeof path) ? std::string(path)
                                                 : std::string();
}

// The environment a child reads; cleared again when the object goes.
class child_request {
 public:
  child_request(const std::string& folder, uint32_t code_page, uint16_t mark,
                unsigned last_high = 0, uint16_t other_mark = 0) {
    set_env(CHILD_FOLDER, folder.c_str());
    set_env(CHILD_CODE_PAGE, std::to_string(code_page).c_str());
    set_env(CHILD_MARK,
            (std::to_string(mark) + "/" + std::to_string(last_high) + "/" +
             std::to_string(other_mark))
                .c_str());
  }
  ~child_request() {
    set_env(CHILD_FOLDER, nullptr);
    set_env(CHILD_CODE_PAGE, nullptr);
    set_env(CHILD_MARK, nullptr);
    set_env(CHILD_READY, nullptr);
  }
};

std::vector<std::string> child_args(const char* test) {
  return {std::string("--gtest_filter=") + test, "--gtest_brief=1"};
}

// The object and lock names that the test policy gives a code page.
std::string object_name(uint32_t code_page) {
  return "QAFcp" + std::to_string(code_page) + ".uni";
}

// ---------------------------------------------------------------------------
// The child's parts. Run without the request in the environment, as in the
// ordinary test run, they have nothing to do.

TEST(SharedImageChild, Load) {
  const char* folder = getenv(CHILD_FOLDER);
  const char* code_page = getenv(CHILD_CODE_PAGE);
  const char* mark = getenv(CHILD_MARK);
  if (folder == nullptr || code_page == nullptr || mark == nullptr) {
    GTEST_SKIP() << "runs as a child of the SharedImage tests";
  }
  test_code_page_folder(folder);
  char* rest = nullptr;
  uint16_t expected = static_cast<uint16_t>(strtoul(mark, &rest, 10));
  const unsigned last_high =
      *rest == '/' ? static_cast<unsigned>(strtoul(rest + 1, &rest, 10)) : 0;
  const uint16_t other =
      *rest == '/' ? static_cast<uint16_t>(strtoul(rest + 1, nullptr, 10)) : 0;
  cp_tables tables(static_cast<uint32_t>(strtoul(code_page, nullptr, 10)));
  if (expected == 0) {
    EXPECT_EQ(tables.load(), 0);
    return;
  }
  ASSERT_EQ(tables.load(), 1);
  if (other != 0 && tables.lookup_from_unicode(0x41) == other) {
    expected = other;
  }
  expect_marked(tables, expected, last_high, "child");
}

TEST(SharedImageChild, AbandonLock) {
  const char* code_page = getenv(CHILD_CODE_PAGE);
  if (code_page == nullptr) {
    GTEST_SKIP() << "runs as a child of the SharedImage tests";
  }
  const std::string lock =
      object_name(static_cast<uint32_t>(strtoul(code_page, nullptr, 10))) +
      ".lock";
  ASSERT_NE(
      plat_acquire_named_lock(lock.c_str(), nullptr, CHILD_WAIT_MS, nullptr),
      PLAT_NO_HANDLE);
  // Ends while holding the lock, as a process that dies while filling.
  _Exit(0);
}

// Holds the lock of the code page's object and tells so by making the ready
// file, then keeps it until killed (or for CHILD_WAIT_MS).
TEST(SharedImageChild, HoldLock) {
  const char* code_page = getenv(CHILD_CODE_PAGE);
  const char* ready = getenv(CHILD_READY);
  if (code_page == nullptr || ready == nullptr) {
    GTEST_SKIP() << "runs as a child of the SharedImage tests";
  }
  const std::string lock =
      object_name(static_cast<uint32_t>(strtoul(code_page, nullptr, 10))) +
      ".lock";
  ASSERT_NE(
      plat_acquire_named_lock(lock.c_str(), nullptr, CHILD_WAIT_MS, nullptr),
      PLAT_NO_HANDLE);
  ASSERT_EQ(write_table_file(ready, "held"), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(CHILD_WAIT_MS));
}

// ---------------------------------------------------------------------------

TEST(SharedImage, SecondProcessMapsTheImageWithoutReadingTheFile) {
  const std::string self = own_path();
  ASSERT_FALSE(self.empty());
  table_folder folder;
  ASSERT_FALSE(folder.path().empty());
  const uint32_t code_page = 62001;
  ASSERT_EQ(folder.write_table(code_page, marked_table(0x6201)), 1);
  {
    cp_tables held(code_page);
    ASSERT_EQ(held.load(), 1);
    // The file goes; the object stays while this process holds it.
    ASSERT_EQ(folder.remove_table(code_page), 1);
    child_request request(folder.path(), code_page, 0x6201);
    EXPECT_EQ(run_child_program(self, child_args("SharedImageChild.Load")), 0)
        << "a second process maps the image this one loaded";

    // Another object of this process finds the same object.
    cp_tables second(code_page);
    ASSERT_EQ(second.load(), 1);
    expect_marked(second, 0x6201, 0, "second object");
  }
  // With the last holder gone the object is gone too: the missing file is
  // missing again.
  child_request request(folder.path(), code_page, 0);
  EXPECT_EQ(run_child_program(self, child_args("SharedImageChild.Load")), 0)
      << "after the last holder, a load needs the file";
}

TEST(SharedImage, ConcurrentFirstLoadsAllGetTheWholeTable) {
  const std::string self = own_path();
  ASSERT_FALSE(self.empty());
  table_folder folder;
  const uint32_t code_page = 62002;
  // About 130 KB: the creator takes a while to fill it.
  const unsigned last_high = 0xFF;
  ASSERT_EQ(folder.write_table(code_page, marked_table(0x6202, last_high)), 1);
  child_request request(folder.path(), code_page, 0x6202, last_high);
  std::vector<child_program*> children;
  for (int i = 0; i < 4; ++i) {
    children.push_back(
        new child_program(self, child_args("SharedImageChild.Load")));
  }
  for (size_t i = 0; i < children.size(); ++i) {
    int status = -1;
    ASSERT_TRUE(children[i]->started()) << i;
    EXPECT_EQ(children[i]->wait(CHILD_WAIT_MS, &status), 1) << i;
    EXPECT_EQ(status, 0) << "child " << i << " got a sound table";
  }
  for (child_program* child : children) delete child;
}

// Plays the creator by hand: holds the lock, creates the object and fills
// only part of it, and lets a second process try to load meanwhile.
TEST(SharedImage, AProcessWaitsWhileTheCreatorFillsTheImage) {
  const std::string self = own_path();
  ASSERT_FALSE(self.empty());
  table_folder folder;
  const uint32_t code_page = 62003;
  const std::string image = table_image(marked_table(0x6203));
  ASSERT_FALSE(image.empty());
  // The file holds another table: the child must take the image, not the
  // file.
  ASSERT_EQ(folder.write_table(code_page, marked_table(0x1111)), 1);

  const std::string name = object_name(code_page);
  const plat_handle lock = plat_acquire_named_lock(
      (name + ".lock").c_str(), nullptr, CHILD_WAIT_MS, nullptr);
  ASSERT_NE(lock, PLAT_NO_HANDLE);
  int existed = 1;
  const plat_handle mapping = plat_create_shared_memory(
      name.c_str(), CP_TABLE_IMAGE_MAX, nullptr, &existed);
  ASSERT_NE(mapping, PLAT_NO_HANDLE);
  EXPECT_EQ(existed, 0);
  unsigned char* view =
      static_cast<unsigned char*>(plat_map_shared_memory(mapping));
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(plat_commit_shared_memory(view, image.size(), 1), 1);
  // Half filled: the length word and the header, no blocks yet.
  memcpy(view, image.data(), 80);

  // The child waits a bounded time for the lock; should this process be
  // slower than that to fill the image, the child reads the file privately,
  // which is right too. What it must never get is the half-filled image.
  child_request request(folder.path(), code_page, 0x6203, 0, 0x1111);
  child_program child(self, child_args("SharedImageChild.Load"));
  ASSERT_TRUE(child.started());
  int status = -1;
  // A child that did not wait for the lock would be done within this; one
  // that waits is still waiting, as the lock's bound is longer.
  EXPECT_EQ(child.wait(1000, &status), 0)
      << "the child loaded while the image was being filled (status " << status
      << ")";

  memcpy(view, image.data(), image.size());
  plat_release_named_lock(lock);
  ASSERT_EQ(child.wait(CHILD_WAIT_MS, &status), 1);
  EXPECT_EQ(status, 0) << "the child got the filled image";
  plat_unmap_shared_memory(view);
  plat_close_handle(mapping);
}

TEST(SharedImage, ALockLeftByAProcessThatEndedIsTakenOver) {
  const std::string self = own_path();
  ASSERT_FALSE(self.empty());
  table_folder folder;
  const uint32_t code_page = 62004;
  ASSERT_EQ(folder.write_table(code_page, marked_table(0x6204)), 1);
  // Holding a handle keeps the lock in existence after its owner ends, so
  // that it is abandoned rather than gone.
  const std::string lock_name = object_name(code_page) + ".lock";
  held_named_mutex kept(lock_name);
  ASSERT_TRUE(kept.ok());
  {
    child_request request(folder.path(), code_page, 0x6204);
    EXPECT_EQ(
        run_child_program(self, child_args("SharedImageChild.AbandonLock")), 0);
  }
  cp_tables tables(code_page);
  EXPECT_EQ(tables.load(), 1);
  expect_marked(tables, 0x6204, 0, "after the abandoned lock");
}

TEST(SharedImage, ImagesUpTo256KiBLoad) {
  table_folder folder;
  const std::string base = table_image(marked_table(0x6205));
  ASSERT_FALSE(base.empty());
  struct {
    uint32_t code_page;
    size_t size;
    int loads;
  } cases[] = {
      {62005, 4096, 1},        {62006, 0x40000 - 1, 1}, {62007, 0x40000, 1},
      {62008, 0x40000 + 1, 0}, {62009, 0x50000, 0},
  };
  for (const auto& c : cases) {
    // The length word covers the padding, as if the table were that long.
    std::string image = base;
    image.resize(c.size, '\0');
    set_image_word(&image, 0, static_cast<uint32_t>(c.size));
    ASSERT_EQ(folder.write_bytes(c.code_page, image), 1) << c.size;
    cp_tables tables(c.code_page);
    EXPECT_EQ(tables.load(), c.loads) << c.size;
    if (c.loads) expect_marked(tables, 0x6205, 0, "at the limit");
  }
}

// A refused image is dropped with its object, so that the next load reads
// the file again instead of opening what was refused.
TEST(SharedImage, ARefusedImageIsNotKept) {
  table_folder folder;
  const std::string good = table_image(marked_table(0x6210));
  ASSERT_FALSE(good.empty());
  struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"shorter than its length word", good.substr(0, good.size() - 1)},
      {"offset beyond the end",
       [&good] {
         std::string image = good;
         set_image_word(&image, 12, static_cast<uint32_t>(good.size() + 10));
         return image;
       }()},
  };
  uint32_t code_page = 62010;
  for (const auto& c : cases) {
    ASSERT_EQ(folder.write_bytes(code_page, c.bytes), 1) << c.what;
    cp_tables tables(code_page);
    EXPECT_EQ(tables.load(), 0) << c.what;
    ASSERT_EQ(folder.write_bytes(code_page, good), 1) << c.what;
    EXPECT_EQ(tables.load(), 1) << c.what;
    expect_marked(tables, 0x6210, 0, c.what);
    ++code_page;
  }
}

TEST(SharedImage, ObjectsLetEveryoneIn) {
  void* descriptor = plat_new_security_descriptor();
  ASSERT_NE(descriptor, nullptr);
  const descriptor_facts facts = describe_descriptor(descriptor);
  EXPECT_TRUE(facts.valid);
  ASSERT_TRUE(facts.control_read);
  EXPECT_EQ(facts.revision, 1u);
  ASSERT_TRUE(facts.dacl_read);
  EXPECT_TRUE(facts.dacl_present) << "the access list is present";
  EXPECT_TRUE(facts.dacl_null) << "and null: no restriction";
  EXPECT_FALSE(facts.dacl_defaulted);

  // An object created with it carries the null list.
  int existed = 1;
  const plat_handle mapping = plat_create_shared_memory(
      "QAFcp62020.uni", CP_TABLE_IMAGE_MAX, descriptor, &existed);
  ASSERT_NE(mapping, PLAT_NO_HANDLE);
  EXPECT_EQ(existed, 0);
  const int null_acl = object_has_null_acl(mapping);
  if (null_acl >= 0) {
    EXPECT_EQ(null_acl, 1);
  }
  // Opening it again reports that it existed.
  const plat_handle again = plat_create_shared_memory(
      "QAFcp62020.uni", CP_TABLE_IMAGE_MAX, descriptor, &existed);
  ASSERT_NE(again, PLAT_NO_HANDLE);
  EXPECT_EQ(existed, 1);
  plat_close_handle(again);
  plat_close_handle(mapping);
  plat_free_security_descriptor(descriptor);
}

TEST(SharedImage, CommitsStopAtTheObjectsSize) {
  int existed = 1;
  const plat_handle mapping =
      plat_create_shared_memory("QAFcp62021.uni", 0x10000, nullptr, &existed);
  ASSERT_NE(mapping, PLAT_NO_HANDLE);
  unsigned char* view =
      static_cast<unsigned char*>(plat_map_shared_memory(mapping));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(plat_commit_shared_memory(view, 0, 1), 0);
  EXPECT_EQ(plat_commit_shared_memory(view, 0x10001, 1), 0);
  ASSERT_EQ(plat_commit_shared_memory(view, 0x10000, 1), 1);
  view[0xFFFF] = 0x7A;  // committed pages can be written
  ASSERT_EQ(plat_commit_shared_memory(view, 4, 0), 1);
  plat_unmap_shared_memory(view);
  plat_close_handle(mapping);
}

// What the notice hook heard.
std::vector<std::string> notices;

void keep_notice(const char*, const char* text) { notices.push_back(text); }

// A process that holds the lock and never lets go costs a later load a
// bounded wait, after which the table is read from the file into private
// memory: the shared object (here filled with another table) is not used.
TEST(SharedImage, ALockHeldTooLongIsGoneRoundWithAPrivateRead) {
  const std::string self = own_path();
  ASSERT_FALSE(self.empty());
  table_folder folder;
  const uint32_t code_page = 62030;
  ASSERT_EQ(folder.write_table(code_page, marked_table(0x6230)), 1);

  const std::string shared = table_image(marked_table(0x2222));
  int existed = 1;
  const plat_handle mapping = plat_create_shared_memory(
      object_name(code_page).c_str(), CP_TABLE_IMAGE_MAX, nullptr, &existed);
  ASSERT_NE(mapping, PLAT_NO_HANDLE);
  EXPECT_EQ(existed, 0);
  unsigned char* view =
      static_cast<unsigned char*>(plat_map_shared_memory(mapping));
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(plat_commit_shared_memory(view, shared.size(), 1), 1);
  memcpy(view, shared.data(), shared.size());

  const std::string ready = folder.path() + "\\held";
  child_request request(folder.path(), code_page, 0);
  set_env(CHILD_READY, ready.c_str());
  child_program holder(self, child_args("SharedImageChild.HoldLock"));
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(wait_for_path(ready, CHILD_WAIT_MS))
      << "the child never held the lock";

  notices.clear();
  cp_set_notice_hook(keep_notice);
  {
    cp_tables tables(code_page);
    EXPECT_EQ(tables.load(), 1);
    expect_marked(tables, 0x6230, 0, "read privately");
    EXPECT_EQ(tables.load(), 1) << "loaded once";
  }
  cp_set_notice_hook(nullptr);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(
      notices[0].find("-" + object_name(code_page) + ".lock- not had within"),
      std::string::npos)
      << notices[0];
  EXPECT_NE(notices[0].find("read privately"), std::string::npos) << notices[0];
  plat_unmap_shared_memory(view);
  plat_close_handle(mapping);
}

// Another process of the session can write the shared image at any time.
// Whatever it writes after this process indexed the image, the bounds of
// every read stay those checked at indexing: a header word or block head
// rewritten later changes nothing, and a rewritten entry changes only its
// own character. The last block ends the image, at a page end: a head that
// claimed more entries would send its expansion past the image, into bytes
// that are no table's (or pages that are not there).
TEST(SharedImage, AnImageRewrittenAfterIndexingKeepsLookupsInBounds) {
  table_folder folder;
  const uint32_t code_page = 62031;
  // 80 header bytes, one 6-byte to-Unicode run, seven from-Unicode blocks
  // of 256 listed entries (516 bytes each) and a last one of 197 entries
  // (398 bytes): 4096 bytes, one page.
  table_description t;
  t.to_unicode.push_back(block(0, run_range(0x20, 0x7E, 0x20)));
  for (unsigned high = 0; high < 8; ++high) {
    std::vector<uint16_t> entries(high < 7 ? 256 : 197);
    for (size_t low = 0; low < entries.size(); ++low) {
      entries[low] = static_cast<uint16_t>((high * 0x100 + low) ^ 0x5A5A);
    }
    t.from_unicode.push_back(block(high, listed_range(0, entries)));
  }
  const std::string image = table_image(t);
  ASSERT_EQ(image.size(), 4096u);
  ASSERT_EQ(folder.write_table(code_page, t), 1);
  const auto original = [](unsigned value) -> uint16_t {
    return (value & 0xFF) < 197 || value < 0x700
               ? static_cast<uint16_t>(value ^ 0x5A5A)
               : CP_NO_MAPPING;
  };

  cp_tables tables(code_page);
  ASSERT_EQ(tables.load(), 1);
  // Block 0 is expanded now; the others are read on first use, after the
  // rewriting below.
  EXPECT_EQ(tables.lookup_from_unicode(0x0041), original(0x0041));

  // The other process: the same object, mapped and written.
  int existed = 0;
  const plat_handle mapping = plat_create_shared_memory(
      object_name(code_page).c_str(), CP_TABLE_IMAGE_MAX, nullptr, &existed);
  ASSERT_NE(mapping, PLAT_NO_HANDLE);
  EXPECT_EQ(existed, 1);
  unsigned char* view =
      static_cast<unsigned char*>(plat_map_shared_memory(mapping));
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(plat_commit_shared_memory(view, image.size(), 1), 1);
  ASSERT_EQ(memcmp(view, image.data(), image.size()), 0);
  const size_t block_1 = 80 + 6 + 516;
  const size_t block_7 = 4096 - 398;
  const size_t entry_2_41 = 80 + 6 + 2 * 516 + 4 + 2 * 0x41;
  uint32_t word = 0xFFFFFFF0u;
  memcpy(view + 0, &word, 4);  // the length
  memcpy(view + 8, &word, 4);  // both map offsets
  memcpy(view + 12, &word, 4);
  memset(view + 16, 0xFF, 64);  // both bitmaps
  // The last block's head claims 256 entries, past the end of the page.
  view[block_7 + 1] = 0xFF;
  // Block 1's listed range becomes a run, which would read entry 0 plus
  // the distance.
  view[block_1 + 0] = 0xFF;
  view[block_1 + 1] = 0x00;
  // One character of block 2 gets another value.
  view[entry_2_41] = 0x34;
  view[entry_2_41 + 1] = 0x12;

  EXPECT_EQ(tables.from_unicode_count(), 8u);
  for (unsigned high = 0; high < 8; ++high) {
    for (unsigned low : {0x00u, 0x40u, 0x41u, 0x42u, 0xC4u, 0xC5u, 0xFFu}) {
      const unsigned value = high * 0x100 + low;
      const uint16_t expected = value == 0x0241 ? 0x1234 : original(value);
      EXPECT_EQ(tables.lookup_from_unicode(static_cast<uint16_t>(value)),
                expected)
          << std::hex << value;
    }
  }
  EXPECT_EQ(tables.lookup_from_unicode(0x0800), CP_NO_MAPPING);
  const unsigned char letter[2] = {0x41, 0};
  EXPECT_EQ(tables.lookup_to_unicode(letter, nullptr), 0x41);
  plat_unmap_shared_memory(view);
  plat_close_handle(mapping);
}

}  // namespace
