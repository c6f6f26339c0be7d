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

// Largest table image that loads, on every platform: the size of the Windows
// shared-memory object, and so the most mkcptable writes. The private loader
// refuses a larger one too, so that a table loads everywhere or nowhere and a
// damaged length word costs no more memory than a real table.
constexpr uint32_t CP_TABLE_IMAGE_MAX = 0x40000;

// Receives what a load has to say beyond its 0: why a table did not load,
// with the system's reason where there is one, or that it loaded another way
// than usual. method names the function that speaks; text is one line. The
// library keeps no log of its own: a program that keeps one sets a hook.
typedef void (*cp_notice_hook)(const char* method, const char* text);

// Sets the hook for every object (null, the default: notices are dropped).
void cp_set_notice_hook(cp_notice_hook hook);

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

  // What the byte c says as the first byte of a character: LEAD_BYTE when a
  // second byte follows it, else its Unicode value, CP_NO_MAPPING for none
  // (the zero byte included). Until loaded no byte leads and none maps.
  static constexpr uint32_t LEAD_BYTE = 0x10000;
  [[nodiscard]] uint32_t first_byte(unsigned char c) const {
    return index_->first_bytes[c];
  }

  // The values of the two-byte characters that lead byte c starts, indexed
  // by the second byte (CP_NO_MAPPING for none): the block expanded on first
  // use, kept with the image. Null when c does not lead, or when there is no
  // memory for the expansion (lookup_to_unicode still answers then).
  [[nodiscard]] const uint16_t* lead_values(unsigned char c) const;

  // The code page value of a Unicode value, or CP_NO_MAPPING. Loaded only.
  [[nodiscard]] uint16_t lookup_from_unicode(uint16_t value) const;

  // The Unicode value of the code page character at p, or CP_NO_MAPPING;
  // *double_byte (when not null) receives 1 for a two-byte character, else 0.
  // When *p is a lead byte the byte after it is read, whatever it is.
  // Loaded only.
  [[nodiscard]] uint16_t lookup_to_unicode(const unsigned char* p,
                                           int32_t* double_byte) const;

  // The from-Unicode blocks (in the image, head included): entry i for the
  // Unicode high byte i, below from_unicode_count() only; null until loaded.
  // Lookups take the bounds from the heads copied at indexing, not from here.
  [[nodiscard]] const unsigned char* const* from_unicode_blocks() const {
    return loaded() ? index_->from_unicode_blocks : nullptr;
  }

  [[nodiscard]] uint32_t code_page() const { return code_page_; }
  [[nodiscard]] int loaded() const { return image_ != nullptr; }
  // 1 + the highest index that has a block, 0 when none.
  [[nodiscard]] uint32_t to_unicode_count() const { return to_unicode_count_; }
  [[nodiscard]] uint32_t from_unicode_count() const {
    return from_unicode_count_;
  }

 private:
  // The values of every block, expanded on first use from the image's range
  // form into 256 entries, so that a lookup is one index and no range test.
  // An object expands only the blocks it uses: a message of a few words
  // touches a few of a double-byte code page's hundreds. Expansions belong
  // to the indexed image and are dropped with it.
  void drop_expansions();
  // Frees the index, if any, and points the object at empty_index.
  void drop_index();
  // The slow halves of the lookups: expand the block, or when there is no
  // memory for it, read the value from the block itself.
  uint16_t lookup_from_unicode_slow(uint16_t value) const;
  uint16_t lookup_lead_slow(unsigned lead, unsigned low) const;

  // Core (cp_tables.cpp): checks that the header, both maps and every block
  // lie inside the image_length bytes at image_ and fills the block arrays,
  // their heads and the counts. Returns 0 for an image that does not hold
  // together. Every header word and block head is read from the image once,
  // into the object; what decides where a lookup reads comes from there
  // only, so an image that another process rewrites after indexing can
  // change mapped values but not send a lookup outside the image.
  int index_image(uint32_t image_length);

  // Reads the table file at path into private memory, decodes its header
  // and indexes it (cp_tables_load_file.cpp): 1, or 0 with a notice saying
  // why and nothing kept. The whole of the loader where memory is not
  // shared, and the Windows loader's way round a shared object it cannot
  // safely have.
  int load_private(const char* path);

  // Formats a notice and hands it to the hook, if one is set.
  static void notice(const char* format, ...)
      __attribute__((format(printf, 1, 2)));

  // Loader (cp_tables_load_shared.cpp on Windows, cp_tables_load_private.cpp
  // elsewhere; the build links one): load() itself, the constructor's
  // preparation for sharing and the release of the image, which clears it.
  void init_sharing();
  void release_image();

  // Windows only: the shared-memory object and the security it is created
  // with (an access list that lets every process open it). Unused elsewhere.
  // A loaded image without a mapping is private memory (load_private).
  plat_handle mapping_ = PLAT_NO_HANDLE;
  void* security_descriptor_ = nullptr;

  unsigned char* image_ = nullptr;
  uint32_t to_unicode_count_ = 0;
  uint32_t from_unicode_count_ = 0;
  uint32_t code_page_ = 0;
  // Set once any block is expanded (drop_expansions).
  mutable bool expanded_ = false;

  // What indexing derives from an image, in memory of its own allocated
  // when the object loads: a program keeps an object for every code page it
  // might meet, for the whole run, and loads one or two, so the others stay
  // a few words each and their static storage is never written. An object
  // that is not loaded points at empty_index (read-only), where no byte
  // leads and nothing maps; its lookups answer so and write nothing.
  struct index {
    // Block i of each map (in the image, head included), or null.
    const unsigned char* to_unicode_blocks[256];
    const unsigned char* from_unicode_blocks[256];
    // One word per first byte (first_byte).
    uint32_t first_bytes[256];
    // The heads (b0 b1 b2 b3) of the blocks, copied when the image is
    // indexed; entry i belongs with block i of the same map.
    unsigned char to_unicode_heads[256][CP_BLOCK_HEAD_SIZE];
    unsigned char from_unicode_heads[256][CP_BLOCK_HEAD_SIZE];
    // Expanded blocks, null until first used; expanded_ once any is set.
    const uint16_t* from_unicode_values[256];
    const uint16_t* lead_values[256];
  };
  static constexpr index empty_index_value();
  static const index empty_index;
  index* index_ = nullptr;  // never null once constructed
};

inline uint16_t cp_tables::lookup_from_unicode(uint16_t value) const {
  const uint16_t* values = index_->from_unicode_values[value >> 8];
  if (values != nullptr) return values[value & 0xFFu];
  return lookup_from_unicode_slow(value);
}

inline uint16_t cp_tables::lookup_to_unicode(const unsigned char* p,
                                             int32_t* double_byte) const {
  const unsigned c = p[0];
  const uint32_t first = index_->first_bytes[c];
  if (first != LEAD_BYTE) {
    if (double_byte != nullptr) *double_byte = 0;
    return static_cast<uint16_t>(first);
  }
  // A lead byte: the second byte is looked up in its block.
  if (double_byte != nullptr) *double_byte = 1;
  const uint16_t* values = index_->lead_values[c];
  if (values != nullptr) return values[p[1]];
  return lookup_lead_slow(c, p[1]);
}

// A loaded object for the code page on the heap, owned by the caller, or null
// when its table does not load.
[[nodiscard]] cp_tables* make_cp_tables(uint32_t code_page);

#endif  // COMMON_CODEPAGE_CP_TABLES_H_
