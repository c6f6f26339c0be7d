// One code page's conversion tables, loaded from its table file on first use.
// The file format is described in doc/code_page_tables.md. On Windows the
// image lives in a named shared-memory object ("QAF" + file name) so that the
// first process to load a code page reads the file and later ones map it;
// elsewhere each process reads the file into private memory.
//
// Where the table file is and what code page 0 means depend on the program
// that links the library: tarvo looks for CP<n>.UNI next to its executable
// and takes 0 as the system's ANSI code page; nlsprint looks for cp<n>.uni in
// the current directory and takes 0 as the terminal's code page when that is
// Big5 (see code_page_policy.h).
#ifndef COMMON_CODEPAGE_CP_TABLES_H_
#define COMMON_CODEPAGE_CP_TABLES_H_

#include <stdint.h>

#include "common/codepage/cp_table_block.h"
#include "common/platform/platform.h"

// Largest table image a shared-memory object holds.
constexpr uint32_t CP_SHARED_IMAGE_MAX = 0x40000;

class cp_tables {
 public:
  // Stores the code page after the substitutions 932 -> 942, 934 -> 944,
  // 936 -> 946, 938 -> 948; 0 first becomes the program's default code page.
  // Touches no file.
  explicit cp_tables(uint32_t code_page);
  virtual ~cp_tables();

  cp_tables(const cp_tables&) = delete;
  cp_tables& operator=(const cp_tables&) = delete;

  // Makes the tables available: 1 when they are (at once when already
  // loaded), 0 when the file cannot be found, read or is not a sound table
  // image. A failed load leaves the object unloaded; a later call tries again.
  [[nodiscard]] int load();

  // The lookups are inline (below): they run once per converted character.

  // The code page value of a Unicode value, or CP_NO_MAPPING. Loaded only.
  [[nodiscard]] uint16_t lookup_from_unicode(uint16_t value) const;

  // The Unicode value of the code page character at p, or CP_NO_MAPPING;
  // *double_byte (when not null) receives 1 for a two-byte character, else 0.
  // When *p is a lead byte the byte after it is read, whatever it is.
  // Loaded only.
  [[nodiscard]] uint16_t lookup_to_unicode(const unsigned char* p,
                                           int32_t* double_byte) const;

  // The from-Unicode blocks (read them with cp_block_value): entry i for the
  // Unicode high byte i, below from_unicode_count() only; null until loaded.
  // A text conversion keeps these at hand instead of asking per character.
  [[nodiscard]] const unsigned char* const* from_unicode_blocks() const {
    return from_unicode_blocks_;
  }

  [[nodiscard]] uint32_t code_page() const { return code_page_; }
  [[nodiscard]] int loaded() const { return image_ != nullptr; }
  // 1 + the highest index that has a block, 0 when none.
  [[nodiscard]] uint32_t to_unicode_count() const { return to_unicode_count_; }
  [[nodiscard]] uint32_t from_unicode_count() const {
    return from_unicode_count_;
  }

 private:
  // Core (cp_tables.cpp): checks that the header, both maps and every block
  // lie inside the image_length bytes at image_ and fills the block arrays
  // and counts. Returns 0 for an image that does not hold together.
  int index_image(uint32_t image_length);

  // Loader (cp_tables_load_shared.cpp on Windows, cp_tables_load_private.cpp
  // elsewhere; the build links one): load() itself, the constructor's
  // preparation for sharing and the release of the image, which clears it.
  void init_sharing();
  void release_image();

  // Windows only: the shared-memory object and the security it is created
  // with (an access list that lets every process open it). Unused elsewhere.
  plat_handle mapping_ = PLAT_NO_HANDLE;
  void* security_descriptor_ = nullptr;

  unsigned char* image_ = nullptr;
  const unsigned char** to_unicode_blocks_ = nullptr;    // 256 entries
  const unsigned char** from_unicode_blocks_ = nullptr;  // 256 entries
  uint32_t to_unicode_count_ = 0;
  uint32_t from_unicode_count_ = 0;
  uint32_t code_page_ = 0;
};

inline uint16_t cp_tables::lookup_from_unicode(uint16_t value) const {
  const unsigned high = value >> 8;
  // The count is 0 until indexed, so an unloaded object finds nothing.
  if (high >= from_unicode_count_ || from_unicode_blocks_[high] == nullptr) {
    return CP_NO_MAPPING;
  }
  return cp_block_value(from_unicode_blocks_[high], value & 0xFFu);
}

inline uint16_t cp_tables::lookup_to_unicode(const unsigned char* p,
                                             int32_t* double_byte) const {
  const unsigned c = p[0];
  if (c == 0 || to_unicode_blocks_ == nullptr) {
    if (double_byte != nullptr) *double_byte = 0;
    return CP_NO_MAPPING;
  }
  const unsigned char* block;
  unsigned low;
  int32_t two_bytes;
  if (c < to_unicode_count_ && to_unicode_blocks_[c] != nullptr) {
    // A lead byte: the second byte is looked up in its block.
    block = to_unicode_blocks_[c];
    low = p[1];
    two_bytes = 1;
  } else {
    block = to_unicode_blocks_[0];
    low = c;
    two_bytes = 0;
  }
  if (double_byte != nullptr) *double_byte = two_bytes;
  if (block == nullptr) return CP_NO_MAPPING;
  return cp_block_value(block, low);
}

// A loaded object for the code page on the heap, owned by the caller, or null
// when its table does not load.
[[nodiscard]] cp_tables* make_cp_tables(uint32_t code_page);

#endif  // COMMON_CODEPAGE_CP_TABLES_H_
