// What the table, the parser and the writer of Properties share inside the
// library: the node of a chain, the bucket hash and checked allocation.
#ifndef COMMON_PROPS_PROPERTIES_INTERNAL_H_
#define COMMON_PROPS_PROPERTIES_INTERNAL_H_

#include <stddef.h>
#include <stdint.h>

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#define PROPS_SSE2_STEP 1
#else
#define PROPS_SSE2_STEP 0
#endif

#include "common/props/properties.h"

template <typename WideChar>
struct Properties<WideChar>::Node {
  WideChar* key;
  WideChar* value;
  // The next node of the same chain.
  Node* next;
  // The key's hashes (KeyHashes below), kept by load between reading an
  // entry and inserting it.
  uint32_t index_hash;
  uint8_t bucket;
  // Whether key and value were allocated with malloc (by the caller of
  // insert) rather than cut from the table's blocks. A value that insert
  // replaces can differ from its key.
  bool key_on_heap;
  bool value_on_heap;
};

template <typename WideChar>
struct Properties<WideChar>::EntrySpace {
  unsigned char* entry;
  WideChar* out;
  WideChar* limit;
};

template <typename WideChar>
struct Properties<WideChar>::Block {
  Block* previous;
};

template <typename WideChar>
struct Properties<WideChar>::Slot {
  Node* node;
  // The key's index hash (index_hash below), compared before the key.
  uint32_t hash;
};

namespace props_internal {

constexpr int BUCKET_COUNT = 256;

// The table's name for out_of_memory (out_of_memory.h).
constexpr char OUT_OF_MEMORY_WHAT[] = "Properties";

// size bytes from malloc. When memory runs out: out_of_memory (the table
// has no way to report a failed allocation, and never goes on with a null
// pointer).
void* checked_malloc(size_t size);
// count units of unit_size bytes each, with the product checked; a product
// too large to allocate is out_of_memory too.
void* checked_array(size_t count, size_t unit_size);

// A hint that the line holding address is wanted soon; nothing where the
// compiler offers no such hint.
inline void prefetch(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

// The index hash's last step, so that every bit of it can pick a slot.
inline uint32_t mix_index_hash(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

// The hash of the table's index: FNV-1a over whole units, then mixed.
template <typename WideChar>
inline uint32_t index_hash(const WideChar* key) {
  uint32_t h = 0x811C9DC5u;
  for (; *key != 0; ++key) h = (h ^ static_cast<uint32_t>(*key)) * 0x01000193u;
  return mix_index_hash(h);
}

struct KeyHashes {
  uint32_t bucket;  // 0-255
  uint32_t index;   // as index_hash
};

// Both hashes in one pass over the key, the two chains of arithmetic side
// by side. The bucket hash: h = -1; per unit c: h = (h >> 13, sign bit
// propagating) | (h << 3), then XOR c and 0x1F, all in 32 bits; the bucket
// is h & 0xFF. Units above 0xFFFF never occur in catalogs; they are taken
// whole, as the formula reads.
template <typename WideChar>
inline KeyHashes key_hashes(const WideChar* key) {
  uint32_t h = 0xFFFFFFFFu;
  uint32_t index = 0x811C9DC5u;
  for (; *key != 0; ++key) {
    const uint32_t c = static_cast<uint32_t>(*key);
    // The arithmetic right shift of the signed value, done on the unsigned
    // one: the high 13 bits copy the sign bit.
    const uint32_t shifted = (h >> 13) | ((h & 0x80000000u) ? 0xFFF80000u : 0);
    h = (shifted | (h << 3)) ^ c ^ 0x1Fu;
    index = (index ^ c) * 0x01000193u;
  }
  return {h & 0xFF, mix_index_hash(index)};
}

// Runs of plain characters, which the parser takes STEP_BYTES bytes at a
// time. A step reads the STEP_BYTES bytes at bytes, writes them all, one
// unit each, to out, and returns how many of them come before the first
// that ends the run (STEP_BYTES when none does): in a key a blank, a line
// end, "=" or ":"; in a value a backslash or a line end.
constexpr size_t STEP_BYTES = 16;

enum class RunOf { key, value };

template <RunOf Run>
inline bool ends_run(unsigned char byte) {
  if (byte == '\n' || byte == '\r') return true;
  if (Run == RunOf::value) return byte == '\\';
  return byte == ' ' || byte == '\t' || byte == '=' || byte == ':';
}

// The step one byte at a time: where the vector step is not built, and the
// reference the tests hold it to.
template <RunOf Run, typename WideChar>
inline size_t plain_step_bytes(const unsigned char* bytes, WideChar* out) {
  size_t plain = STEP_BYTES;
  for (size_t i = STEP_BYTES; i-- > 0;) {
    out[i] = static_cast<WideChar>(bytes[i]);
    if (ends_run<Run>(bytes[i])) plain = i;
  }
  return plain;
}

#if PROPS_SSE2_STEP
// The step in SSE2 registers (every x86-64 processor has them): the bytes
// compared with each that ends the run at once, and widened by interleaving
// with zeros.
template <RunOf Run, typename WideChar>
inline size_t plain_step_sse2(const unsigned char* bytes, WideChar* out) {
  const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const auto equal = [&text](char byte) {
    return _mm_cmpeq_epi8(text, _mm_set1_epi8(byte));
  };
  __m128i ends = _mm_or_si128(equal('\n'), equal('\r'));
  if (Run == RunOf::value) {
    ends = _mm_or_si128(ends, equal('\\'));
  } else {
    ends = _mm_or_si128(_mm_or_si128(ends, equal(' ')),
                        _mm_or_si128(equal('\t'), equal('=')));
    ends = _mm_or_si128(ends, equal(':'));
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_unpacklo_epi8(text, zero);
  const __m128i high = _mm_unpackhi_epi8(text, zero);
  __m128i* units = reinterpret_cast<__m128i*>(out);
  if (sizeof(WideChar) == 2) {
    _mm_storeu_si128(units, low);
    _mm_storeu_si128(units + 1, high);
  } else {
    _mm_storeu_si128(units, _mm_unpacklo_epi16(low, zero));
    _mm_storeu_si128(units + 1, _mm_unpackhi_epi16(low, zero));
    _mm_storeu_si128(units + 2, _mm_unpacklo_epi16(high, zero));
    _mm_storeu_si128(units + 3, _mm_unpackhi_epi16(high, zero));
  }
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ends));
  return mask == 0 ? STEP_BYTES : static_cast<size_t>(__builtin_ctz(mask));
}
#endif

template <RunOf Run, typename WideChar>
inline size_t plain_step(const unsigned char* bytes, WideChar* out) {
  static_assert(sizeof(WideChar) == 2 || sizeof(WideChar) == 4, "unit width");
#if PROPS_SSE2_STEP
  return plain_step_sse2<Run>(bytes, out);
#else
  return plain_step_bytes<Run>(bytes, out);
#endif
}

// The parser load had before it read in bulk, one character at a time
// through the stream's get, with a work buffer for each key and value and
// one insert per entry. It gives the same tables as load; the tests hold
// load to it.
struct ReferenceLoad {
  template <typename WideChar>
  static int load(Properties<WideChar>* table, FILE* file);
  template <typename WideChar>
  static int load(Properties<WideChar>* table, const unsigned char* buffer,
                  int32_t size);
};

template <typename WideChar>
inline size_t wide_length(const WideChar* text) {
  const WideChar* end = text;
  while (*end != 0) ++end;
  return static_cast<size_t>(end - text);
}

template <typename WideChar>
inline bool wide_equal(const WideChar* a, const WideChar* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

}  // namespace props_internal

#endif  // COMMON_PROPS_PROPERTIES_INTERNAL_H_
