// The properties text parser: load from a file or from memory. The parser is
// a template over the concrete stream, so each get is a direct, inlined
// call; both streams are final.
#include <stdlib.h>
#include <string.h>

#include "common/props/prop_stream.h"
#include "common/props/properties.h"
#include "common/props/properties_internal.h"

namespace {

// The key and the value of every entry are gathered here, one after the
// other, before being copied out at their exact length.
template <typename WideChar>
class WorkBuffer {
 public:
  WorkBuffer()
      : units_(static_cast<WideChar*>(props_internal::checked_array(
            INITIAL_CAPACITY, sizeof(WideChar)))) {}
  ~WorkBuffer() { free(units_); }

  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;

  void clear() { length_ = 0; }

  void push(int32_t unit) {
    if (length_ == capacity_) grow();
    units_[length_++] = static_cast<WideChar>(unit);
  }

  const WideChar* units() const { return units_; }
  size_t length() const { return length_; }

 private:
  static constexpr size_t INITIAL_CAPACITY = 80;

  // Doubles the capacity, keeping the content.
  void grow() {
    WideChar* bigger = static_cast<WideChar*>(
        props_internal::checked_array(capacity_, 2 * sizeof(WideChar)));
    memcpy(bigger, units_, length_ * sizeof(WideChar));
    free(units_);
    units_ = bigger;
    capacity_ *= 2;
  }

  WideChar* units_;
  size_t capacity_ = INITIAL_CAPACITY;
  size_t length_ = 0;
};

// Character classes, indexed by the character plus one so that -1 (end of
// input) has a place.
enum : unsigned char {
  BLANK = 1,         // space, tab
  LINE_END = 2,      // line feed, carriage return
  END_OF_INPUT = 4,  // -1
  KEY_STOP = 8,      // "=", ":"
  BACKSLASH = 16,
};

struct CharClasses {
  unsigned char of[257];

  constexpr CharClasses() : of() {
    of[0] = END_OF_INPUT;
    of[' ' + 1] = BLANK;
    of['\t' + 1] = BLANK;
    of['\n' + 1] = LINE_END;
    of['\r' + 1] = LINE_END;
    of['=' + 1] = KEY_STOP;
    of[':' + 1] = KEY_STOP;
    of['\\' + 1] = BACKSLASH;
  }
};

constexpr CharClasses CLASSES;

inline unsigned char class_of(int32_t c) { return CLASSES.of[c + 1]; }

inline bool is_blank(int32_t c) { return c == ' ' || c == '\t'; }

inline int32_t hex_value(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Keys and values are copied out of the work buffer into the table's blocks
// at their exact length.
template <typename WideChar>
template <typename Stream>
__attribute__((always_inline)) inline int Properties<WideChar>::parse(
    Stream* in) {
  WorkBuffer<WideChar> work;
  int32_t c = in->get();
  for (;;) {
    // Between entries: blanks and line ends, and comments, which are known
    // as such only where an entry would begin.
    while ((class_of(c) & (BLANK | LINE_END)) != 0) c = in->get();
    if (c == -1) return 1;
    if (c == '#' || c == '!') {
      do {
        c = in->get();
      } while ((class_of(c) & (LINE_END | END_OF_INPUT)) == 0);
      continue;
    }

    // The key; a backslash in it is an ordinary character.
    work.clear();
    while ((class_of(c) & (BLANK | LINE_END | END_OF_INPUT | KEY_STOP)) == 0) {
      work.push(c);
      c = in->get();
    }
    // One separator character at most, blanks on either side.
    while (is_blank(c)) c = in->get();
    if (c == '=' || c == ':') c = in->get();
    while (is_blank(c)) c = in->get();
    WideChar* key = block_copy(work.units(), work.length());
    // The key's index slot is fetched while the value is read: in a table
    // of many entries it is a cache miss, and most of what an insert costs.
    const props_internal::KeyHashes hashes = props_internal::key_hashes(key);
    reserve_one();
    __builtin_prefetch(&index_[hashes.index & index_mask_]);

    // The value, up to the line end or the end of input.
    work.clear();
    for (;;) {
      const unsigned char kind = class_of(c);
      if (kind == 0 || kind == BLANK || kind == KEY_STOP) {
        work.push(c);
        c = in->get();
        continue;
      }
      if (kind != BACKSLASH) break;
      int32_t escaped = in->get();
      switch (escaped) {
        case -1:
          // A backslash that is the last character of the input stores
          // nothing and ends the value.
          c = -1;
          break;
        case '\r':
          c = in->get();
          if (c != '\n' && !is_blank(c)) break;  // c is handled as it is.
          [[fallthrough]];
        case '\n':
          // Line continuation: leading blanks of the next line are skipped.
          do {
            c = in->get();
          } while (is_blank(c));
          break;
        case 'n':
          work.push('\n');
          c = in->get();
          break;
        case 'r':
          work.push('\r');
          c = in->get();
          break;
        case 't':
          work.push('\t');
          c = in->get();
          break;
        case 'u': {
          do {
            escaped = in->get();
          } while (escaped == 'u');
          // Four hexadecimal digits. When a character among them is not
          // one (the line or the input ending counts too), the escape
          // stores nothing and reading resumes at that character: it is
          // taken as the next character of the value, so a line end ends
          // the value, -1 the input, and a backslash starts a new escape.
          int32_t unit = 0;
          int digits = 0;
          for (;;) {
            const int32_t digit = hex_value(escaped);
            if (digit < 0) break;
            unit = unit * 16 + digit;
            if (++digits == 4) break;
            escaped = in->get();
          }
          if (digits == 4) {
            work.push(unit);
            c = in->get();
          } else {
            c = escaped;
          }
          break;
        }
        default:
          work.push(escaped);
          c = in->get();
          break;
      }
    }
    insert_node(key, block_copy(work.units(), work.length()), false, hashes);
  }
}

template <typename WideChar>
int Properties<WideChar>::load(FILE* file) {
  file_prop_stream in(file);
  return parse(&in);
}

template <typename WideChar>
int Properties<WideChar>::load(const unsigned char* buffer, int32_t size) {
  buf_prop_stream in(buffer, size);
  return parse(&in);
}

template int Properties<char16_t>::load(FILE*);
template int Properties<char16_t>::load(const unsigned char*, int32_t);
template int Properties<wchar_t>::load(FILE*);
template int Properties<wchar_t>::load(const unsigned char*, int32_t);
