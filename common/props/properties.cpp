#include "common/props/properties.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "common/props/out_of_memory.h"
#include "common/props/properties_internal.h"

namespace props_internal {

void* checked_malloc(size_t size) {
  void* block = malloc(size == 0 ? 1 : size);
  if (block == nullptr) out_of_memory(OUT_OF_MEMORY_WHAT);
  return block;
}

void* checked_array(size_t count, size_t unit_size) {
  if (unit_size != 0 && count > SIZE_MAX / unit_size)
    out_of_memory(OUT_OF_MEMORY_WHAT);
  return checked_malloc(count * unit_size);
}

}  // namespace props_internal

namespace {

using props_internal::BUCKET_COUNT;

constexpr char LIST_HEADER[] = "-- listing properties --\n";
constexpr int32_t LIST_HEADER_LENGTH = 25;
static_assert(sizeof(LIST_HEADER) - 1 == LIST_HEADER_LENGTH, "header length");
// Values longer than this are listed cut, followed by "...".
constexpr size_t LIST_VALUE_LIMIT = 40;

template <typename WideChar>
WideChar* copy_of(const WideChar* text) {
  const size_t units = props_internal::wide_length(text) + 1;
  WideChar* copy = static_cast<WideChar*>(
      props_internal::checked_array(units, sizeof(WideChar)));
  memcpy(copy, text, units * sizeof(WideChar));
  return copy;
}

// Writes one character of the listing in the locale's multibyte form. A
// character the locale cannot show is written as '?', so one bad character
// costs one mark and not the rest of the line.
void put_multibyte(FILE* file, wchar_t ch, mbstate_t* state) {
  char bytes[MB_LEN_MAX];
  const size_t written = wcrtomb(bytes, ch, state);
  if (written == static_cast<size_t>(-1)) {
    memset(state, 0, sizeof(*state));
    fputc('?', file);
    return;
  }
  fwrite(bytes, 1, written, file);
}

// Writes units units of text. Where wchar_t is wider than the table's units,
// a valid surrogate pair becomes the one character it stands for; a lone
// surrogate is passed on and shown as '?'. Where wchar_t has the units'
// width, each unit goes to the C library as it is.
template <typename WideChar>
void put_units(FILE* file, const WideChar* text, size_t units,
               mbstate_t* state) {
  for (size_t i = 0; i < units; ++i) {
    uint32_t ch = static_cast<uint32_t>(text[i]);
    if (sizeof(WideChar) == 2 && sizeof(wchar_t) == 4 && ch >= 0xD800 &&
        ch < 0xDC00 && i + 1 < units) {
      const uint32_t low = static_cast<uint32_t>(text[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        ch = 0x10000 + ((ch - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    put_multibyte(file, static_cast<wchar_t>(ch), state);
  }
}

template <typename WideChar>
WideChar* append_units(WideChar* out, const WideChar* text, size_t units) {
  memcpy(out, text, units * sizeof(WideChar));
  return out + units;
}

template <typename WideChar>
WideChar* append_ascii(WideChar* out, const char* text) {
  for (; *text != 0; ++text) *out++ = static_cast<WideChar>(*text);
  return out;
}

}  // namespace

template <typename WideChar>
Properties<WideChar>::Properties() : Properties(nullptr) {}

template <typename WideChar>
Properties<WideChar>::Properties(const Properties* defaults)
    : buckets_(static_cast<Node**>(
          props_internal::checked_array(BUCKET_COUNT, sizeof(Node*)))),
      tails_(static_cast<Node**>(
          props_internal::checked_array(BUCKET_COUNT, sizeof(Node*)))),
      defaults_(defaults) {
  for (int i = 0; i < BUCKET_COUNT; ++i) buckets_[i] = tails_[i] = nullptr;
}

template <typename WideChar>
Properties<WideChar>::~Properties() {
  // A table that only load filled has nothing on the heap, and walking its
  // nodes would cost a cache miss each.
  for (int i = 0; heap_strings_ && i < BUCKET_COUNT; ++i) {
    for (Node* node = buckets_[i]; node != nullptr; node = node->next) {
      if (node->value_on_heap) free(node->value);
      if (node->key_on_heap) free(node->key);
    }
  }
  Block* block = blocks_;
  while (block != nullptr) {
    Block* previous = block->previous;
    free(block);
    block = previous;
  }
  free(index_);
  free(tails_);
  free(buckets_);
  defaults_ = nullptr;
}

namespace {

constexpr size_t BLOCK_ALIGN = alignof(void*);
// A block begins with its header (the pointer to the previous block),
// rounded up to the alignment of what follows it.
constexpr size_t BLOCK_HEADER_BYTES =
    (sizeof(void*) + BLOCK_ALIGN - 1) & ~(BLOCK_ALIGN - 1);
constexpr size_t BLOCK_FIRST = 4096;
constexpr size_t BLOCK_LARGEST = 1 << 20;

size_t next_block_size(size_t current) {
  if (current == 0) return BLOCK_FIRST;
  return current >= BLOCK_LARGEST / 2 ? BLOCK_LARGEST : current * 2;
}

}  // namespace

// Blocks start small (a catalog of tarvo fills a few kilobytes) and double
// up to 1 MiB. A request larger than a quarter of the next block gets a
// block of its own and the current block stays in use, so little of a block
// is ever left unused. Every block is on the list that the destructor frees;
// block_next_ and block_end_ bound the free part of the current one.
template <typename WideChar>
void* Properties<WideChar>::block_alloc(size_t size) {
  static_assert(sizeof(Block) <= BLOCK_HEADER_BYTES, "a block's header");
  if (size > SIZE_MAX - BLOCK_HEADER_BYTES - BLOCK_ALIGN) {
    out_of_memory(props_internal::OUT_OF_MEMORY_WHAT);
  }
  size = (size + BLOCK_ALIGN - 1) & ~(BLOCK_ALIGN - 1);
  if (size <= static_cast<size_t>(block_end_ - block_next_)) {
    void* memory = block_next_;
    block_next_ += size;
    return memory;
  }
  const size_t next_size = next_block_size(block_size_);
  const bool own = size > (next_size - BLOCK_HEADER_BYTES) / 4;
  const size_t allocated = own ? BLOCK_HEADER_BYTES + size : next_size;
  Block* block = static_cast<Block*>(props_internal::checked_malloc(allocated));
  block->previous = blocks_;
  blocks_ = block;
  unsigned char* memory =
      reinterpret_cast<unsigned char*>(block) + BLOCK_HEADER_BYTES;
  if (!own) {
    block_size_ = next_size;
    block_next_ = memory + size;
    block_end_ = reinterpret_cast<unsigned char*>(block) + next_size;
  }
  return memory;
}

// The entry moves to a new current block, the next in the doubling or, for
// an entry that outgrows that, one twice the size the entry needs, so a
// long entry moves a number of times logarithmic in its length. The rest of
// the block it leaves stays unused.
template <typename WideChar>
typename Properties<WideChar>::EntrySpace Properties<WideChar>::grow_entry(
    unsigned char* entry, WideChar* out, size_t units) {
  const size_t used =
      static_cast<size_t>(reinterpret_cast<unsigned char*>(out) - entry);
  if (units > (SIZE_MAX / 4 - used) / sizeof(WideChar)) {
    out_of_memory(props_internal::OUT_OF_MEMORY_WHAT);
  }
  const size_t wanted =
      ((used + units * sizeof(WideChar)) * 2 + BLOCK_ALIGN - 1) &
      ~(BLOCK_ALIGN - 1);
  const size_t next_size = next_block_size(block_size_);
  const size_t allocated = wanted > next_size - BLOCK_HEADER_BYTES
                               ? BLOCK_HEADER_BYTES + wanted
                               : next_size;
  Block* block = static_cast<Block*>(props_internal::checked_malloc(allocated));
  block->previous = blocks_;
  blocks_ = block;
  block_size_ = next_size;
  unsigned char* memory =
      reinterpret_cast<unsigned char*>(block) + BLOCK_HEADER_BYTES;
  if (used != 0) memcpy(memory, entry, used);
  block_next_ = memory;
  block_end_ = reinterpret_cast<unsigned char*>(block) + allocated;
  WideChar* const moved_out = reinterpret_cast<WideChar*>(memory + used);
  return {
      memory, moved_out,
      moved_out + (allocated - BLOCK_HEADER_BYTES - used) / sizeof(WideChar)};
}

template <typename WideChar>
WideChar* Properties<WideChar>::block_copy(const WideChar* units,
                                           size_t length) {
  if (length > SIZE_MAX / sizeof(WideChar) - 1) {
    out_of_memory(props_internal::OUT_OF_MEMORY_WHAT);
  }
  WideChar* copy =
      static_cast<WideChar*>(block_alloc((length + 1) * sizeof(WideChar)));
  memcpy(copy, units, length * sizeof(WideChar));
  copy[length] = 0;
  return copy;
}

// Linear probing; the index is never more than half full, so an empty slot
// always ends the walk.
template <typename WideChar>
size_t Properties<WideChar>::slot_of(const WideChar* key,
                                     uint32_t index_hash) const {
  size_t slot = index_hash & index_mask_;
  for (;;) {
    const Slot& entry = index_[slot];
    if (entry.node == nullptr ||
        (entry.hash == index_hash &&
         props_internal::wide_equal(entry.node->key, key))) {
      return slot;
    }
    slot = (slot + 1) & index_mask_;
  }
}

template <typename WideChar>
void Properties<WideChar>::reserve_one() {
  reserve(static_cast<size_t>(count_) + 1);
}

// The index doubles from 64 slots until it is at least twice the entries.
template <typename WideChar>
void Properties<WideChar>::reserve(size_t entries) {
  const size_t capacity = index_ == nullptr ? 0 : index_mask_ + 1;
  if (entries <= capacity / 2) return;
  if (entries > SIZE_MAX / 4 / sizeof(Slot)) {
    out_of_memory(props_internal::OUT_OF_MEMORY_WHAT);
  }
  size_t bigger = capacity == 0 ? 64 : capacity * 2;
  while (bigger / 2 < entries) bigger *= 2;
  Slot* old = index_;
  index_ =
      static_cast<Slot*>(props_internal::checked_array(bigger, sizeof(Slot)));
  for (size_t i = 0; i < bigger; ++i) index_[i].node = nullptr;
  index_mask_ = bigger - 1;
  for (size_t i = 0; i < capacity; ++i) {
    if (old[i].node == nullptr) continue;
    size_t slot = old[i].hash & index_mask_;
    while (index_[slot].node != nullptr) slot = (slot + 1) & index_mask_;
    index_[slot] = old[i];
  }
  if (old != nullptr) adopt_block(old, capacity * sizeof(Slot));
}

// The old index's memory has been written already, so the system has
// supplied its pages: nodes and strings go there next, before any fresh
// block, rather than it going back to the allocator while new blocks are
// faulted in. It is freed with the blocks.
template <typename WideChar>
void Properties<WideChar>::adopt_block(void* memory, size_t size) {
  Block* block = static_cast<Block*>(memory);
  block->previous = blocks_;
  blocks_ = block;
  unsigned char* start =
      static_cast<unsigned char*>(memory) + BLOCK_HEADER_BYTES;
  unsigned char* end =
      static_cast<unsigned char*>(memory) + (size & ~(BLOCK_ALIGN - 1));
  if (end - start > block_end_ - block_next_) {
    block_next_ = start;
    block_end_ = end;
  }
}

template <typename WideChar>
void Properties<WideChar>::insert(WideChar* key, WideChar* value) {
  insert_node(key, value, true, props_internal::key_hashes(key));
}

template <typename WideChar>
void Properties<WideChar>::insert_node(WideChar* key, WideChar* value,
                                       bool on_heap,
                                       props_internal::KeyHashes hashes) {
  reserve_one();
  if (on_heap) heap_strings_ = true;
  Slot& entry = index_[slot_of(key, hashes.index)];
  if (entry.node != nullptr) {
    // The node keeps its place and its own key object. Strings cut from
    // the blocks stay there until the table goes.
    Node* node = entry.node;
    if (node->value_on_heap) free(node->value);
    node->value = value;
    node->value_on_heap = on_heap;
    if (on_heap) free(key);
    return;
  }
  Node* node = spare_;
  if (node != nullptr) {
    spare_ = node->next;
  } else {
    node = static_cast<Node*>(block_alloc(sizeof(Node)));
  }
  node->key = key;
  node->value = value;
  node->next = nullptr;
  node->index_hash = hashes.index;
  node->bucket = static_cast<uint8_t>(hashes.bucket);
  node->key_on_heap = on_heap;
  node->value_on_heap = on_heap;
  entry.node = node;
  entry.hash = hashes.index;
  // New keys go to the tail of their chain.
  append_to_chain(node, hashes.bucket);
}

template <typename WideChar>
void Properties<WideChar>::append_to_chain(Node* node, uint32_t bucket) {
  if (tails_[bucket] == nullptr) {
    buckets_[bucket] = node;
  } else {
    tails_[bucket]->next = node;
  }
  tails_[bucket] = node;
  ++count_;
}

// What insert_node does, for a node that parse wrote into the blocks with
// its key's hashes; the index has room. A node whose key is already
// present gives its value to the node there and stays unused in its block.
template <typename WideChar>
void Properties<WideChar>::insert_read(Node* node) {
  Slot& entry = index_[slot_of(node->key, node->index_hash)];
  if (entry.node != nullptr) {
    Node* present = entry.node;
    if (present->value_on_heap) free(present->value);
    present->value = node->value;
    present->value_on_heap = false;
    return;
  }
  node->next = nullptr;
  entry.node = node;
  entry.hash = node->index_hash;
  append_to_chain(node, node->bucket);
}

template <typename WideChar>
void Properties<WideChar>::insert_copy(const WideChar* key,
                                       const WideChar* value) {
  insert(copy_of(key), copy_of(value));
}

template <typename WideChar>
const WideChar* Properties<WideChar>::lookup(const WideChar* key) const {
  const uint32_t hash = props_internal::index_hash(key);
  for (const Properties* table = this; table != nullptr;
       table = table->defaults_) {
    if (table->index_ == nullptr) continue;
    const Node* node = table->index_[table->slot_of(key, hash)].node;
    if (node != nullptr) return node->value;
  }
  return nullptr;
}

// Removal walks the key's chain to unlink it; neither program removes
// keys, so it is not made faster at the cost of a larger node.
template <typename WideChar>
void Properties<WideChar>::remove(const WideChar* key) {
  if (index_ == nullptr) return;
  const props_internal::KeyHashes hashes = props_internal::key_hashes(key);
  size_t hole = slot_of(key, hashes.index);
  Node* node = index_[hole].node;
  if (node == nullptr) return;

  const uint32_t bucket = hashes.bucket;
  Node* previous = nullptr;
  Node** link = &buckets_[bucket];
  while (*link != node) {
    previous = *link;
    link = &previous->next;
  }
  *link = node->next;
  if (tails_[bucket] == node) tails_[bucket] = previous;

  // Close the hole in the index: a later node of the same run moves into it
  // unless its own slot lies after the hole (cyclically), where it is still
  // found.
  index_[hole].node = nullptr;
  for (size_t next = (hole + 1) & index_mask_; index_[next].node != nullptr;
       next = (next + 1) & index_mask_) {
    const size_t home = index_[next].hash & index_mask_;
    const bool reachable = hole <= next ? (home > hole && home <= next)
                                        : (home > hole || home <= next);
    if (reachable) continue;
    index_[hole] = index_[next];
    index_[next].node = nullptr;
    hole = next;
  }

  if (node->key_on_heap) free(node->key);
  if (node->value_on_heap) free(node->value);
  node->next = spare_;
  spare_ = node;
  --count_;
}

template <typename WideChar>
WideChar** Properties<WideChar>::keys() const {
  WideChar** keys = static_cast<WideChar**>(props_internal::checked_array(
      static_cast<size_t>(count_) + 1, sizeof(WideChar*)));
  size_t next = 0;
  for (int i = 0; i < BUCKET_COUNT; ++i) {
    for (const Node* node = buckets_[i]; node != nullptr; node = node->next) {
      keys[next++] = node->key;
    }
  }
  keys[next] = nullptr;
  return keys;
}

template <typename WideChar>
void Properties<WideChar>::list(FILE* file) const {
  fputs(LIST_HEADER, file);
  mbstate_t state;
  memset(&state, 0, sizeof(state));
  for (int i = 0; i < BUCKET_COUNT; ++i) {
    for (const Node* node = buckets_[i]; node != nullptr; node = node->next) {
      put_units(file, node->key, props_internal::wide_length(node->key),
                &state);
      put_multibyte(file, L'=', &state);
      const size_t value_length = props_internal::wide_length(node->value);
      if (value_length > LIST_VALUE_LIMIT) {
        put_units(file, node->value, LIST_VALUE_LIMIT, &state);
        for (int dot = 0; dot < 3; ++dot) put_multibyte(file, L'.', &state);
      } else {
        put_units(file, node->value, value_length, &state);
      }
      put_multibyte(file, L'\n', &state);
    }
  }
  // Back to the initial shift state, for locales whose encoding has one.
  char reset[MB_LEN_MAX];
  const size_t written = wcrtomb(reset, L'\0', &state);
  if (written != static_cast<size_t>(-1) && written > 1) {
    fwrite(reset, 1, written - 1, file);
  }
}

// The buffer receives the table's own units: the listing is already wide
// text, so it is not taken through the locale's multibyte form and back.
// The room an entry needs is reckoned as the table always has reckoned it
// (one unit more than written for a cut value), so a measured length is
// never too small.
template <typename WideChar>
int32_t Properties<WideChar>::list(WideChar* buffer, int32_t size) const {
  const int64_t room = buffer == nullptr ? 0 : size;
  int64_t length = LIST_HEADER_LENGTH;
  if (room > 0) buffer[0] = 0;
  if (room > LIST_HEADER_LENGTH) {
    WideChar* end = append_ascii(buffer, LIST_HEADER);
    *end = 0;
  }
  for (int i = 0; i < BUCKET_COUNT; ++i) {
    for (const Node* node = buckets_[i]; node != nullptr; node = node->next) {
      const size_t key_length = props_internal::wide_length(node->key);
      const size_t value_length = props_internal::wide_length(node->value);
      const bool cut = value_length > LIST_VALUE_LIMIT;
      const int64_t end = length + static_cast<int64_t>(key_length) +
                          (cut ? 46 : static_cast<int64_t>(value_length) + 2);
      // length only grows, so once an entry does not fit, no later one does.
      if (end >= room) {
        length = end;
        continue;
      }
      WideChar* start = buffer + length;
      WideChar* out = append_units(start, node->key, key_length);
      *out++ = '=';
      out =
          append_units(out, node->value, cut ? LIST_VALUE_LIMIT : value_length);
      if (cut) out = append_ascii(out, "...");
      *out++ = '\n';
      *out = 0;
      length += out - start;
    }
  }
  // A listing longer than a signed 32-bit count can hold reports the
  // largest count.
  return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}

template class Properties<char16_t>;
template class Properties<wchar_t>;
