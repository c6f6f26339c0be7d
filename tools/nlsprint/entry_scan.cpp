#include "tools/nlsprint/entry_scan.h"

#include <stdlib.h>
#include <string.h>

namespace {

bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
bool is_line_end(unsigned char c) { return c == '\n' || c == '\r'; }
bool ends_key(unsigned char c) {
  return c == '=' || c == ':' || is_blank(c) || is_line_end(c);
}

// The next place of one byte value at or after a position. The scan asks
// with positions that never decrease, so each occurrence is searched for
// once: a catalog costs one search per line end and per backslash, not one
// per line for each.
class next_byte {
 public:
  next_byte(const unsigned char* text, size_t size, unsigned char byte)
      : text_(text), size_(size), byte_(byte) {}
  size_t at_or_after(size_t from) {
    if (!searched_ || position_ < from) {
      const void* found = memchr(text_ + from, byte_, size_ - from);
      position_ = found != nullptr
                      ? static_cast<size_t>(
                            static_cast<const unsigned char*>(found) - text_)
                      : size_;
      searched_ = true;
    }
    return position_;
  }

 private:
  const unsigned char* text_;
  size_t size_;
  unsigned char byte_;
  size_t position_ = 0;
  bool searched_ = false;
};

class entry_scanner {
 public:
  entry_scanner(const unsigned char* text, size_t size)
      : text_(text),
        size_(size),
        line_feed_(text, size, '\n'),
        carriage_return_(text, size, '\r'),
        backslash_(text, size, '\\') {}

  // The first line end at or after i, or the size: where a comment ends,
  // and where a key ends at the latest.
  size_t line_end(size_t i) {
    const size_t lf = line_feed_.at_or_after(i);
    const size_t cr = carriage_return_.at_or_after(i);
    return lf < cr ? lf : cr;
  }

  // 1 when a backslash lies in [from, to).
  bool backslash_in(size_t from, size_t to) {
    return backslash_.at_or_after(from) < to;
  }

  // Where the value that goes on at i ends: the first line end that no
  // backslash escapes, or the size. A backslash takes the character after
  // it with it (a backslash; a line end: a continued line; a carriage
  // return and line feed: both); the other escapes ("\u" and its digits)
  // hold no backslash or line end, so they need no care here.
  size_t value_end(size_t i) {
    for (;;) {
      const size_t stop = line_end(i);
      const size_t p = backslash_.at_or_after(i);
      if (p >= stop) return stop;
      if (p + 1 >= size_) return size_;
      i = text_[p + 1] == '\r' && p + 2 < size_ && text_[p + 2] == '\n' ? p + 3
                                                                        : p + 2;
    }
  }

 private:
  const unsigned char* text_;
  size_t size_;
  next_byte line_feed_;
  next_byte carriage_return_;
  next_byte backslash_;
};

// 1 when some backslash in the text stands right before a line end: only
// then can a line end belong to a value (a continued line).
bool has_continued_line(const unsigned char* text, size_t size) {
  for (size_t i = 0; i < size;) {
    const void* found = memchr(text + i, '\\', size - i);
    if (found == nullptr) return false;
    const size_t p =
        static_cast<size_t>(static_cast<const unsigned char*>(found) - text);
    if (p + 1 < size && is_line_end(text[p + 1])) return true;
    i = p + 1;
  }
  return false;
}

// The last place of one byte value before a position. The scan asks with
// positions that never increase, so each occurrence is searched for once.
class previous_byte {
 public:
  previous_byte(const unsigned char* text, unsigned char byte)
      : text_(text), byte_(byte) {}
  // The last place of the byte in [0, limit), or NONE.
  size_t before(size_t limit) {
    if (!searched_ || (position_ != NONE && position_ >= limit)) {
      const void* found = memrchr(text_, byte_, limit);
      position_ = found != nullptr
                      ? static_cast<size_t>(
                            static_cast<const unsigned char*>(found) - text_)
                      : NONE;
      searched_ = true;
    }
    return position_;
  }
  static constexpr size_t NONE = static_cast<size_t>(-1);

 private:
  const unsigned char* text_;
  unsigned char byte_;
  size_t position_ = NONE;
  bool searched_ = false;
};

// The last line start (0, or the place after a line end) at or before a
// position, for a scan that walks back from the end of the text. A
// carriage return is looked for only after the line feed found, so that a
// text without carriage returns is not searched through for one.
class previous_line_start {
 public:
  explicit previous_line_start(const unsigned char* text)
      : text_(text), line_feed_(text, '\n') {}
  // The last line start in [0, limit].
  size_t at_or_before(size_t limit) {
    const size_t lf = line_feed_.before(limit);
    const size_t after_lf = lf == previous_byte::NONE ? 0 : lf + 1;
    const void* cr = memrchr(text_ + after_lf, '\r', limit - after_lf);
    if (cr == nullptr) return after_lf;
    return static_cast<size_t>(static_cast<const unsigned char*>(cr) - text_) +
           1;
  }

 private:
  const unsigned char* text_;
  previous_byte line_feed_;
};

// The search for a text without continued lines, where every line end ends
// an entry or a comment: an entry of the key is a line whose blanks are
// followed by the key's characters, which end the key. Comments never
// match, as a key never begins with "#" or "!". The lines are tried from
// the last one back, so the first that holds the key is the entry a whole
// load keeps, and the lines before it are never read.
int find_by_search(const unsigned char* text, size_t size,
                   const unsigned char* key, size_t key_length, size_t* start) {
  previous_line_start lines(text);
  size_t limit = size;
  for (;;) {
    const size_t line = lines.at_or_before(limit);
    size_t p = line;
    while (p < size && is_blank(text[p])) ++p;
    const size_t after = p + key_length;
    if (after <= size && memcmp(text + p, key, key_length) == 0 &&
        (after == size || ends_key(text[after]) || text[after] == 0)) {
      *start = p;
      return 1;
    }
    if (line == 0) return 0;
    limit = line - 1;
  }
}

}  // namespace

int find_last_entry(const unsigned char* text, size_t size, const wchar_t* key,
                    size_t* start, size_t* end) {
  const size_t key_length = wcslen(key);
  // The text's keys are made of characters 0-255 other than the ones that
  // end a key: a key with any other character matches nothing.
  unsigned char* key_bytes =
      static_cast<unsigned char*>(malloc(key_length + 1));
  if (key_bytes == nullptr) return 0;
  for (size_t k = 0; k < key_length; ++k) {
    if (key[k] < 0 || key[k] > 0xFF ||
        ends_key(static_cast<unsigned char>(key[k]))) {
      free(key_bytes);
      return 0;
    }
    key_bytes[k] = static_cast<unsigned char>(key[k]);
  }
  // At the start of an entry "#" and "!" begin a comment, so no key begins
  // with them.
  if (key_length > 0 && (key_bytes[0] == '#' || key_bytes[0] == '!')) {
    free(key_bytes);
    return 0;
  }
  entry_scanner scanner(text, size);
  if (key_length > 0 && !has_continued_line(text, size)) {
    // Without continued lines an entry ends at the first line end after it.
    const int found = find_by_search(text, size, key_bytes, key_length, start);
    if (found) *end = scanner.line_end(*start);
    free(key_bytes);
    return found;
  }
  int found = 0;
  size_t i = 0;
  while (i < size) {
    const unsigned char c = text[i];
    if (is_blank(c) || is_line_end(c)) {
      ++i;
      continue;
    }
    if (c == '#' || c == '!') {
      i = scanner.line_end(i);
      continue;
    }
    const size_t entry = i;
    // A key ends at the line end at the latest, and it is this key when it
    // starts with its characters and ends right after them. Keys are
    // zero-terminated strings, so one whose text goes on after a zero byte
    // is the key up to that byte.
    const size_t stop = scanner.line_end(i);
    const bool match =
        stop - entry >= key_length &&
        memcmp(text + entry, key_bytes, key_length) == 0 &&
        (entry + key_length == size || ends_key(text[entry + key_length]) ||
         text[entry + key_length] == 0);
    if (!scanner.backslash_in(entry, stop)) {
      // No escape on the line: the entry ends with it (the common case).
      i = stop;
    } else {
      // A backslash is an ordinary character in a key and an escape in a
      // value, so the value's scan starts where the key ends; the separator
      // and the blanks around it hold no backslash or line end.
      while (i < size && !ends_key(text[i])) ++i;
      i = scanner.value_end(i);
    }
    if (match) {
      *start = entry;
      *end = i;
      found = 1;
    }
  }
  free(key_bytes);
  return found;
}
