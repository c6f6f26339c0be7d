// Properties: a table of key/value pairs of wide strings, read from and
// written to the properties text form (backslash escapes, one entry a line).
// 256 chained buckets that never grow, an optional defaults table behind it.
// One template for both character widths: tarvo's 16-bit units
// (tarvo_wchar) and nlsprint's 32-bit wchar_t.
// When memory runs out, any call that allocates (the constructors, stores
// into the table, loads, listings) ends the process through out_of_memory
// (out_of_memory.h); no call returns a failed allocation.
#ifndef COMMON_PROPS_PROPERTIES_H_
#define COMMON_PROPS_PROPERTIES_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

namespace props_internal {
struct KeyHashes;
struct ReferenceLoad;
}  // namespace props_internal

template <typename WideChar>
class Properties {
 public:
  // An empty table without, or with, a defaults table that lookup consults
  // for keys absent here. The defaults table is not owned, must outlive this
  // one and must not lead back to it.
  Properties();
  explicit Properties(const Properties* defaults);
  // Frees every key and value; the defaults table is left alone.
  virtual ~Properties();

  Properties(const Properties&) = delete;
  Properties& operator=(const Properties&) = delete;

  // Takes ownership of key and value (zero-terminated, allocated with
  // malloc). A key already present keeps its place and its own key object
  // and gets the new value; the passed key and the old value are freed.
  void insert(WideChar* key, WideChar* value);
  // Inserts copies of key and value; the caller keeps its strings.
  void insert_copy(const WideChar* key, const WideChar* value);

  // The value stored for key here or, when absent, in the defaults tables;
  // null when none has it. The table keeps ownership.
  [[nodiscard]] const WideChar* lookup(const WideChar* key) const;

  // Removes key and frees it with its value; an absent key changes nothing.
  // The defaults table is never changed.
  void remove(const WideChar* key);

  // A new array of count() + 1 pointers: the keys in visit order, then null.
  // The caller frees the array with free, never the keys.
  [[nodiscard]] WideChar** keys() const;

  // The number of entries of this table, defaults not counted.
  [[nodiscard]] int32_t count() const { return count_; }

  // Reads properties text from file, from its position to its end, or from
  // the size bytes of buffer (a zero byte is an ordinary character). Each
  // byte is one character 0-255; later entries replace earlier ones of the
  // same key. Every input is accepted: returns 1.
  int load(FILE* file);
  int load(const unsigned char* buffer, int32_t size);

  // Writes the table in visit order as "key=value" lines, the value escaped,
  // after the line "#" header when header is not null. To memory, bytes
  // beyond size are dropped. Returns 1.
  int store(FILE* file, const WideChar* header) const;
  int store(unsigned char* buffer, int32_t size, const WideChar* header) const;

  // Writes "-- listing properties --" and one "key=value" line per entry in
  // the current locale's multibyte form; a value longer than 40 characters
  // is cut to 40 and "...".
  void list(FILE* file) const;
  // The same listing into buffer of size characters (null: size 0), each
  // entry followed by a terminating zero; the header only when size > 25,
  // and entries while they fit. Returns the length the whole listing needs.
  int32_t list(WideChar* buffer, int32_t size) const;

 private:
  friend struct props_internal::ReferenceLoad;
  struct Node;
  struct Slot;
  struct Block;

  // Reads the text of one stream into the table (the parser). Each entry
  // is written straight into the blocks, its node first, then its key and
  // value, and inserted a few entries later, its index slot fetched in the
  // meantime.
  template <typename Stream>
  int parse(Stream* in);
  // The same, one character and one insert at a time (ReferenceLoad).
  template <typename Stream>
  int parse_reference(Stream* in);
  // Room for units more units after the entry being read, which starts at
  // entry and whose units end at out: the entry moved to a new block, and
  // where its units and its room now end.
  struct EntrySpace;
  EntrySpace grow_entry(unsigned char* entry, WideChar* out, size_t units);
  // Puts a new node at the tail of its bucket's chain and counts it.
  void append_to_chain(Node* node, uint32_t bucket);
  // Inserts a node that parse wrote, as insert_node would; the index must
  // have room for it.
  void insert_read(Node* node);

  // Inserts key and value, whose hashes are given; on_heap says whether
  // both came from malloc (and are freed with free) or from the table's own
  // blocks (freed with them).
  void insert_node(WideChar* key, WideChar* value, bool on_heap,
                   props_internal::KeyHashes hashes);
  // A copy of length units and a terminating zero in the table's blocks.
  WideChar* block_copy(const WideChar* units, size_t length);
  // size bytes of the table's blocks, aligned for a pointer.
  void* block_alloc(size_t size);
  // Makes size bytes from malloc, that the table no longer uses, one of its
  // blocks; they become the current block when larger than what is left of
  // it.
  void adopt_block(void* memory, size_t size);

  // The index slot that holds key, or the empty slot where it would go.
  size_t slot_of(const WideChar* key, uint32_t index_hash) const;
  // Makes room in the index for one more node, or for entries nodes in all.
  void reserve_one();
  void reserve(size_t entries);

  // The 256 chains, heads and tails; their order is the visit order.
  Node** buckets_;
  Node** tails_;
  // Every node again, in an open-addressed index by a second hash of the
  // key, where keys are found. The bucket hash rests on little more than a
  // key's last character, so catalog keys that end in digits crowd into ten
  // chains; the chains keep the order, the index keeps finding fast.
  Slot* index_ = nullptr;
  size_t index_mask_ = 0;
  // Nodes, and the keys and values that load reads, are cut from large
  // blocks that the table frees whole: a catalog of 10^5 entries would
  // otherwise cost 3 * 10^5 calls to malloc and as many to free, which is
  // most of the time a load takes. Nodes of removed keys wait in spare_
  // for the next insert, so insert and remove in turn never grow the blocks.
  Block* blocks_ = nullptr;
  unsigned char* block_next_ = nullptr;
  unsigned char* block_end_ = nullptr;
  size_t block_size_ = 0;  // of the current block; 0 before the first
  Node* spare_ = nullptr;
  // Whether insert was ever given strings from malloc.
  bool heap_strings_ = false;
  const Properties* defaults_;
  int32_t count_ = 0;
};

extern template class Properties<char16_t>;
extern template class Properties<wchar_t>;

#endif  // COMMON_PROPS_PROPERTIES_H_
