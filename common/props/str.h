// tarvo's two string classes. Str is an owned, growable, zero-terminated byte
// string; UnicodeStr is a Str whose bytes hold 16-bit text in the CompUnicode
// form (compunicode.h) until to_local turns them into the system's code page.
// Neither is ever copied: each owns its buffer alone.
// When memory runs out, or a text needs more than INT32_MAX bytes, the call
// that would allocate (assign, the UnicodeStr constructor, to_local) ends the
// process through out_of_memory (out_of_memory.h).
#ifndef COMMON_PROPS_STR_H_
#define COMMON_PROPS_STR_H_

#include <stdint.h>

#include "common/platform/wide_char.h"

class Str {
 public:
  // The empty string: no buffer, capacity 0.
  Str() = default;
  virtual ~Str();

  Str(const Str&) = delete;
  Str& operator=(const Str&) = delete;

  // Replaces the contents with a copy of text; null is the empty string.
  // The buffer is replaced by one of one and a half times the need when it is
  // too small or more than twice the need, and kept otherwise.
  Str& assign(const char* text);

  // Bytes before the terminator; 0 without a buffer.
  [[nodiscard]] int32_t length() const;

  // The buffer itself, null for a default-constructed string. The caller
  // reads it and does not free it.
  [[nodiscard]] const char* data() const { return data_; }
  // The same buffer as bytes, the form the code page conversions read.
  [[nodiscard]] const unsigned char* bytes() const {
    return reinterpret_cast<const unsigned char*>(data_);
  }

  // Bytes allocated for the buffer; 0 when there is none.
  [[nodiscard]] int32_t capacity() const { return capacity_; }

 protected:
  // Frees the current buffer and takes buffer (capacity bytes) in its place.
  void replace_buffer(char* buffer, int32_t capacity);

 private:
  int32_t capacity_ = 0;
  char* data_ = nullptr;
};

class UnicodeStr : public Str {
 public:
  // The CompUnicode form of the zero-terminated text (null: the empty text),
  // in a buffer of exactly its encoded length plus one.
  explicit UnicodeStr(const tarvo_wchar* text);
  ~UnicodeStr() override;

  // Converts the CompUnicode bytes in place into the system's code page;
  // characters the code page cannot show become '*'. Returns 1, or 0 when
  // the conversion cannot run (the string is then unchanged).
  [[nodiscard]] int to_local();
};

#endif  // COMMON_PROPS_STR_H_
