#include "common/props/prop_stream.h"

#include <stdlib.h>

#include "common/props/properties_internal.h"

unsigned char* file_prop_stream::new_block() {
  return static_cast<unsigned char*>(
      props_internal::checked_malloc(BLOCK_BYTES));
}

int32_t file_prop_stream::put(int32_t ch) {
  fputc(static_cast<unsigned char>(ch & 0xFF), file_);
  return ++count_;
}

int32_t buf_prop_stream::put(int32_t ch) {
  if (writable_ != nullptr && position_ < size_) {
    writable_[position_] = static_cast<unsigned char>(ch & 0xFF);
  }
  // Past the end the character is dropped but counted, so the count tells
  // the length the output needed. The count stops at the largest value
  // rather than wrapping.
  if (position_ < INT32_MAX) ++position_;
  return position_;
}
