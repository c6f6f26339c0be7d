// Byte sources and sinks of the properties parser and writer: a C library
// file or a memory buffer. Each byte read is one character 0-255; put writes
// the low 8 bits of a character. A stream lives for one load or store call
// and owns nothing. A stream's buffer that cannot be allocated ends the
// process through out_of_memory (out_of_memory.h).
#ifndef COMMON_PROPS_PROP_STREAM_H_
#define COMMON_PROPS_PROP_STREAM_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

// A run of bytes: [next, end).
struct prop_bytes {
  const unsigned char* next;
  const unsigned char* end;
};

class prop_stream {
 public:
  // The next byte as 0-255, or -1 when the input has ended.
  virtual int32_t get() = 0;
  // Writes the low 8 bits of ch; returns the number of characters put so
  // far, this one included.
  virtual int32_t put(int32_t ch) = 0;
  // The number of characters put so far.
  virtual int32_t count() = 0;

 protected:
  // Streams are never destroyed through this interface, so the destructor
  // is not virtual; protected keeps anyone from trying.
  ~prop_stream() = default;
};

// Reads or writes an open file; the file is neither opened nor closed here.
// A read error ends the input as end of file does.
class file_prop_stream final : public prop_stream {
 public:
  explicit file_prop_stream(FILE* file) : file_(file) {}
  ~file_prop_stream() { free(block_); }

  file_prop_stream(const file_prop_stream&) = delete;
  file_prop_stream& operator=(const file_prop_stream&) = delete;

  // Reading goes through a block of the stream's own, so get is one compare
  // in the common case. The file is read ahead of what get has returned;
  // the parser always reads to the end of its input, so no caller sees a
  // difference in the file's position.
  int32_t get() override {
    if (next_ < end_ || fill()) return *next_++;
    return -1;
  }
  int32_t put(int32_t ch) override;
  int32_t count() override { return count_; }

  // For a reader that takes bytes in bulk: window() holds the bytes read
  // from the file but not yet taken, possibly none; take(up_to) marks those
  // before up_to taken; fill() reads the next block when all are taken, and
  // returns false at the end of the input. get and these may be mixed.
  prop_bytes window() const { return {next_, end_}; }
  void take(const unsigned char* up_to) { next_ = up_to; }
  // Whether the window holds all the input there is left: after a read
  // that brought less than a block, when the file had no more to give.
  bool window_is_rest() const { return short_read_; }
  // Inline, and the block outside the object, so that the object never
  // escapes a loop that reads it and its pointers stay in registers.
  bool fill() {
    if (block_ == nullptr) block_ = new_block();
    const size_t got = fread(block_, 1, BLOCK_BYTES, file_);
    // A read that brings nothing ends the input: end of file and a read
    // error look the same to the parser.
    short_read_ = got < BLOCK_BYTES;
    if (got == 0) return false;
    next_ = block_;
    end_ = block_ + got;
    return true;
  }

 private:
  static constexpr size_t BLOCK_BYTES = 65536;

  static unsigned char* new_block();

  FILE* file_;
  int32_t count_ = 0;
  const unsigned char* next_ = nullptr;
  const unsigned char* end_ = nullptr;
  unsigned char* block_ = nullptr;
  bool short_read_ = false;
};

// Reads or writes size bytes of memory that the caller owns. A zero byte is
// an ordinary character. Characters put beyond size are dropped but
// counted, so count reports the length the output needed.
class buf_prop_stream final : public prop_stream {
 public:
  // A stream for reading and writing buffer.
  buf_prop_stream(unsigned char* buffer, int32_t size)
      : buffer_(buffer), writable_(buffer), size_(size) {}
  // A stream for reading only: put counts but never writes.
  buf_prop_stream(const unsigned char* buffer, int32_t size)
      : buffer_(buffer), writable_(nullptr), size_(size) {}

  buf_prop_stream(const buf_prop_stream&) = delete;
  buf_prop_stream& operator=(const buf_prop_stream&) = delete;

  int32_t get() override {
    if (position_ < size_) return buffer_[position_++];
    return -1;
  }
  int32_t put(int32_t ch) override;
  int32_t count() override { return position_; }

  // For a reader that takes bytes in bulk, as file_prop_stream has them:
  // the window is every byte not yet read, so fill never finds more.
  prop_bytes window() const {
    return {buffer_ + position_,
            buffer_ + (position_ < size_ ? size_ : position_)};
  }
  void take(const unsigned char* up_to) {
    position_ = static_cast<int32_t>(up_to - buffer_);
  }
  bool fill() { return false; }
  bool window_is_rest() const { return true; }

 private:
  const unsigned char* buffer_;
  unsigned char* writable_;
  int32_t size_;
  int32_t position_ = 0;
};

#endif  // COMMON_PROPS_PROP_STREAM_H_
