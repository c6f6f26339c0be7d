#include "common/props/str.h"

#include <stdlib.h>
#include <string.h>

#include "common/codepage/tarvo_code_pages.h"
#include "common/props/compunicode.h"
#include "common/props/out_of_memory.h"

namespace {

constexpr unsigned char SUBSTITUTE = '*';

constexpr char OUT_OF_MEMORY_WHAT[] = "Str";

// A buffer of size bytes; allocation failures are not reported as results
// but end the process through out_of_memory.
char* allocate(size_t size) {
  char* buffer = static_cast<char*>(malloc(size));
  if (buffer == nullptr) out_of_memory(OUT_OF_MEMORY_WHAT);
  return buffer;
}

// Capacity is a signed 32-bit count. A text that needs more bytes than it
// can count cannot be held; like a failed allocation, that is out_of_memory.
int32_t checked_capacity(size_t need) {
  if (need > static_cast<size_t>(INT32_MAX)) out_of_memory(OUT_OF_MEMORY_WHAT);
  return static_cast<int32_t>(need);
}

}  // namespace

Str::~Str() { free(data_); }

void Str::replace_buffer(char* buffer, int32_t capacity) {
  free(data_);
  data_ = buffer;
  capacity_ = capacity;
}

Str& Str::assign(const char* text) {
  if (text == nullptr) text = "";
  const size_t need = strlen(text) + 1;
  const int32_t n = checked_capacity(need);
  const int64_t wide_n = n;
  if (wide_n > capacity_ || 2 * wide_n < capacity_) {
    // One and a half times the need, counted in 64 bits; near the top of the
    // range the capacity stops at INT32_MAX, which still holds the text.
    int64_t grown = 3 * wide_n / 2;
    if (grown > INT32_MAX) grown = INT32_MAX;
    const int32_t capacity = static_cast<int32_t>(grown);
    replace_buffer(allocate(static_cast<size_t>(capacity)), capacity);
  }
  memcpy(data_, text, need);
  return *this;
}

int32_t Str::length() const {
  if (data_ == nullptr) return 0;
  return static_cast<int32_t>(strlen(data_));
}

UnicodeStr::UnicodeStr(const tarvo_wchar* text) {
  static const tarvo_wchar EMPTY_TEXT[1] = {0};
  if (text == nullptr) text = EMPTY_TEXT;
  const int32_t capacity = checked_capacity(compunicode_measure(text) + 1);
  char* buffer = allocate(static_cast<size_t>(capacity));
  compunicode_encode(text, reinterpret_cast<unsigned char*>(buffer));
  replace_buffer(buffer, capacity);
}

UnicodeStr::~UnicodeStr() = default;

int UnicodeStr::to_local() {
  const unsigned char* source = bytes();
  if (source == nullptr) source = reinterpret_cast<const unsigned char*>("");
  const uint32_t size =
      compunicode_to_local(source, nullptr, 0, SUBSTITUTE, nullptr);
  // A size the capacity cannot count is a conversion that cannot run here.
  if (size == 0 || size > static_cast<uint32_t>(INT32_MAX)) return 0;
  char* converted = allocate(size);
  (void)compunicode_to_local(source,
                             reinterpret_cast<unsigned char*>(converted), size,
                             SUBSTITUTE, nullptr);
  // The measured size has room for the terminator; setting it again keeps
  // the buffer a C string whatever the second pass wrote.
  converted[size - 1] = 0;
  replace_buffer(converted, static_cast<int32_t>(size));
  return 1;
}
