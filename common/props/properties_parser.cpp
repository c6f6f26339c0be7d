// The properties text parser: load from a file or from memory. The parser is
// a template over the concrete stream, so each get is a direct, inlined
// call; both streams are final.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <type_traits>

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

// The value of each byte as a hexadecimal digit, -1 for the others.
struct HexDigits {
  signed char of[256];

  constexpr HexDigits() : of() {
    for (int i = 0; i < 256; ++i) of[i] = -1;
    for (int i = 0; i < 10; ++i) of['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
      of['A' + i] = static_cast<signed char>(10 + i);
      of['a' + i] = static_cast<signed char>(10 + i);
    }
  }
};

constexpr HexDigits HEX_DIGITS;

inline int32_t hex_value(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// The reference: keys and values are gathered in the work buffer, copied
// out into the table's blocks at their exact length and inserted one entry
// at a time.
template <typename WideChar>
template <typename Stream>
int Properties<WideChar>::parse_reference(Stream* in) {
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
    const props_internal::KeyHashes hashes = props_internal::key_hashes(key);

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

namespace {

// How many entries text of size bytes holds, judged by its first bytes:
// the lines there that begin an entry (not a blank, a line end or a comment
// mark after the line end), in proportion. The index is sized from it; at
// most one entry for every 16 bytes, so that a start dense in entries and a
// long rest make no index out of proportion to the text.
size_t estimate_entries(const unsigned char* text, size_t size) {
  constexpr size_t SAMPLE_BYTES = 65536;
  constexpr size_t MOST_PER_BYTE = 16;
  const size_t sample = size < SAMPLE_BYTES ? size : SAMPLE_BYTES;
  if (sample == 0) return 0;
  const auto begins_entry = [](unsigned char byte) {
    return (class_of(byte) & (BLANK | LINE_END)) == 0 && byte != '#' &&
           byte != '!';
  };
  size_t lines = begins_entry(text[0]) ? 1 : 0;
  for (size_t i = 0; i + 1 < sample; ++i) {
    if ((class_of(text[i]) & LINE_END) != 0 && begins_entry(text[i + 1])) {
      ++lines;
    }
  }
  const size_t most = size / MOST_PER_BYTE + 1;
  if (lines > most) return most;
  if (sample == size) return lines;
  // lines * size / sample, without overflow: both are below most here.
  const double scaled =
      static_cast<double>(lines) *
      (static_cast<double>(size) / static_cast<double>(sample));
  return scaled < static_cast<double>(most) ? static_cast<size_t>(scaled) + 1
                                            : most;
}

}  // namespace

// The same text as parse_reference reads, the same way, with three
// differences in how: bytes come straight from the stream's window, and a
// run of plain characters in the window is taken at once; each entry is
// written where it will stay, in the blocks (its node, then its key and its
// value, each zero-terminated), moving only when its block runs out; and
// each entry is inserted a few entries after it was read (insert_read).
template <typename WideChar>
template <typename Stream>
int Properties<WideChar>::parse(Stream* in) {
  constexpr size_t NODE_UNITS = sizeof(Node) / sizeof(WideChar);
  static_assert(sizeof(Node) % sizeof(WideChar) == 0 &&
                    sizeof(Node) % alignof(void*) == 0,
                "a node followed by units keeps both aligned");
  // Room asked for at the start of an entry: the node and a short key.
  constexpr size_t ENTRY_UNITS = NODE_UNITS + 32;
  constexpr size_t ALIGN = alignof(void*);

  prop_bytes window = in->window();
  const unsigned char* p = window.next;
  const unsigned char* end = window.end;
  const auto get = [&]() -> int32_t {
    if (p < end) return *p++;
    in->take(p);
    const bool more = in->fill();
    window = in->window();
    p = window.next;
    end = window.end;
    return more ? *p++ : -1;
  };

  unsigned char* entry = nullptr;
  WideChar* out = nullptr;
  WideChar* limit = nullptr;
  const auto room = [&](size_t units) {
    if (static_cast<size_t>(limit - out) < units) {
      const EntrySpace space = grow_entry(entry, out, units);
      entry = space.entry;
      out = space.out;
      limit = space.limit;
    }
  };

  // Copies the run of plain characters at p, which a step ends, and
  // leaves p at the byte that ended it or at the end of the window.
  const auto copy_run = [&](auto run) {
    constexpr props_internal::RunOf RUN = decltype(run)::value;
    using props_internal::STEP_BYTES;
    while (end - p >= static_cast<ptrdiff_t>(STEP_BYTES)) {
      room(STEP_BYTES);
      const size_t plain = props_internal::plain_step<RUN>(p, out);
      p += plain;
      out += plain;
      if (plain < STEP_BYTES) return;
    }
    room(static_cast<size_t>(end - p));
    while (p < end && !props_internal::ends_run<RUN>(*p)) {
      *out++ = static_cast<WideChar>(*p++);
    }
  };
  using KeyRun =
      std::integral_constant<props_internal::RunOf, props_internal::RunOf::key>;
  using ValueRun = std::integral_constant<props_internal::RunOf,
                                          props_internal::RunOf::value>;

  // Entries read but not yet inserted, oldest first, linked through next.
  // The index slot of an entry is a cache miss in a table of many entries,
  // and most of what an insert costs: it is fetched when the entry is read
  // and used AHEAD entries later.
  constexpr size_t AHEAD = 8;
  Node* waiting = nullptr;
  Node** waiting_end = &waiting;
  size_t waiting_count = 0;

  int32_t c = get();
  // The index is sized for the whole text at once when its size is known,
  // rather than doubled again and again as entries come: the growing is
  // work, and its discarded indexes fresh memory the system must supply.
  if (c != -1 && in->window_is_rest()) {
    reserve(static_cast<size_t>(count_) +
            estimate_entries(p - 1, static_cast<size_t>(end - p) + 1));
  }
  for (;;) {
    // Between entries: blanks and line ends, and comments, which are known
    // as such only where an entry would begin.
    while ((class_of(c) & (BLANK | LINE_END)) != 0) c = get();
    if (c == -1) break;
    if (c == '#' || c == '!') {
      for (;;) {
        while (p < end && (class_of(*p) & LINE_END) == 0) ++p;
        c = get();
        if ((class_of(c) & (LINE_END | END_OF_INPUT)) != 0) break;
      }
      continue;
    }

    entry = block_next_;
    out = reinterpret_cast<WideChar*>(entry);
    limit = reinterpret_cast<WideChar*>(block_end_);
    room(ENTRY_UNITS);
    out += NODE_UNITS;

    // The key; a backslash in it is an ordinary character.
    while ((class_of(c) & (BLANK | LINE_END | END_OF_INPUT | KEY_STOP)) == 0) {
      room(1);
      *out++ = static_cast<WideChar>(c);
      copy_run(KeyRun());
      c = get();
    }
    room(1);
    *out++ = 0;
    const size_t value_offset =
        static_cast<size_t>(out - reinterpret_cast<WideChar*>(entry)) -
        NODE_UNITS;
    // One separator character at most, blanks on either side.
    while (is_blank(c)) c = get();
    if (c == '=' || c == ':') c = get();
    while (is_blank(c)) c = get();

    // The value, up to the line end or the end of input.
    for (;;) {
      const unsigned char kind = class_of(c);
      if (kind == 0 || kind == BLANK || kind == KEY_STOP) {
        room(1);
        *out++ = static_cast<WideChar>(c);
        copy_run(ValueRun());
        c = get();
        continue;
      }
      if (kind != BACKSLASH) break;
      int32_t escaped = get();
      switch (escaped) {
        case -1:
          // A backslash that is the last character of the input stores
          // nothing and ends the value.
          c = -1;
          break;
        case '\r':
          c = get();
          if (c != '\n' && !is_blank(c)) break;  // c is handled as it is.
          [[fallthrough]];
        case '\n':
          // Line continuation: leading blanks of the next line are skipped.
          do {
            c = get();
          } while (is_blank(c));
          break;
        case 'n':
          room(1);
          *out++ = '\n';
          c = get();
          break;
        case 'r':
          room(1);
          *out++ = '\r';
          c = get();
          break;
        case 't':
          room(1);
          *out++ = '\t';
          c = get();
          break;
        case 'u': {
          // One "u" and four digits in the window, the usual form, at once.
          if (end - p >= 4) {
            const int32_t d0 = HEX_DIGITS.of[p[0]];
            const int32_t d1 = HEX_DIGITS.of[p[1]];
            const int32_t d2 = HEX_DIGITS.of[p[2]];
            const int32_t d3 = HEX_DIGITS.of[p[3]];
            if ((d0 | d1 | d2 | d3) >= 0) {
              p += 4;
              room(1);
              *out++ = static_cast<WideChar>((d0 << 12) | (d1 << 8) |
                                             (d2 << 4) | d3);
              c = get();
              break;
            }
          }
          do {
            escaped = get();
          } while (escaped == 'u');
          // Four hexadecimal digits; at a character that is not one, the
          // escape stores nothing and reading resumes there.
          int32_t unit = 0;
          int digits = 0;
          for (;;) {
            const int32_t digit = hex_value(escaped);
            if (digit < 0) break;
            unit = unit * 16 + digit;
            if (++digits == 4) break;
            escaped = get();
          }
          if (digits == 4) {
            room(1);
            *out++ = static_cast<WideChar>(unit);
            c = get();
          } else {
            c = escaped;
          }
          break;
        }
        default:
          room(1);
          *out++ = static_cast<WideChar>(escaped);
          c = get();
          break;
      }
    }
    room(1);
    *out++ = 0;

    Node* node = reinterpret_cast<Node*>(entry);
    WideChar* key = reinterpret_cast<WideChar*>(entry + sizeof(Node));
    // Hashed as every key is, up to its first zero unit: a key that holds
    // a zero byte is, to the table, the part before it.
    const props_internal::KeyHashes hashes = props_internal::key_hashes(key);
    node->key = key;
    node->value = key + value_offset;
    node->next = nullptr;
    node->index_hash = hashes.index;
    node->bucket = static_cast<uint8_t>(hashes.bucket);
    node->key_on_heap = false;
    node->value_on_heap = false;
    const size_t used =
        static_cast<size_t>(reinterpret_cast<unsigned char*>(out) - entry);
    block_next_ = entry + ((used + ALIGN - 1) & ~(ALIGN - 1));

    reserve(static_cast<size_t>(count_) + waiting_count + 1);
    props_internal::prefetch(&index_[hashes.index & index_mask_]);
    *waiting_end = node;
    waiting_end = &node->next;
    if (++waiting_count > AHEAD) {
      Node* oldest = waiting;
      waiting = oldest->next;
      --waiting_count;
      insert_read(oldest);
    }
  }
  in->take(p);
  while (waiting != nullptr) {
    Node* oldest = waiting;
    waiting = oldest->next;
    insert_read(oldest);
  }
  return 1;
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

namespace props_internal {

template <typename WideChar>
int ReferenceLoad::load(Properties<WideChar>* table, FILE* file) {
  file_prop_stream in(file);
  return table->parse_reference(&in);
}

template <typename WideChar>
int ReferenceLoad::load(Properties<WideChar>* table,
                        const unsigned char* buffer, int32_t size) {
  buf_prop_stream in(buffer, size);
  return table->parse_reference(&in);
}

template int ReferenceLoad::load(Properties<char16_t>*, FILE*);
template int ReferenceLoad::load(Properties<char16_t>*, const unsigned char*,
                                 int32_t);
template int ReferenceLoad::load(Properties<wchar_t>*, FILE*);
template int ReferenceLoad::load(Properties<wchar_t>*, const unsigned char*,
                                 int32_t);

}  // namespace props_internal

template int Properties<char16_t>::load(FILE*);
template int Properties<char16_t>::load(const unsigned char*, int32_t);
template int Properties<wchar_t>::load(FILE*);
template int Properties<wchar_t>::load(const unsigned char*, int32_t);
