#include "devtools/nlsescape/catalog_escaper.h"

#include "devtools/common/devtool_files.h"

#include <stdint.h>
#include <stdio.h>

namespace {

// Where a character falls in the properties text, as the parser walks it.
// Only keys and the character after a value's backslash need the place:
// everywhere else an escape reads back as the character it replaces.
enum class place {
  between_entries,
  comment,
  key,
  before_separator,  // blanks after the key, before "=" or ":"
  after_separator,   // blanks before the value
  value,
  escape,        // after a backslash in a value
  escape_cr,     // after a backslash and a carriage return
  continuation,  // leading blanks of a continued line
};

bool is_blank(uint32_t c) { return c == ' ' || c == '\t'; }
bool is_line_end(uint32_t c) { return c == '\n' || c == '\r'; }

bool is_plain(uint32_t c) {
  return (c >= 0x20 && c <= 0x7E) || c == '\t' || is_line_end(c);
}

void append_escape(uint32_t unit, std::string* out) {
  static const char digits[] = "0123456789ABCDEF";
  out->push_back('\\');
  out->push_back('u');
  for (int shift = 12; shift >= 0; shift -= 4) {
    out->push_back(digits[(unit >> shift) & 0xF]);
  }
}

void append_character(uint32_t c, std::string* out) {
  if (is_plain(c)) {
    out->push_back(static_cast<char>(c));
  } else if (c > 0xFFFF) {
    const uint32_t offset = c - 0x10000;
    append_escape(0xD800 + (offset >> 10), out);
    append_escape(0xDC00 + (offset & 0x3FF), out);
  } else {
    append_escape(c, out);
  }
}


// Follows the parser's walk over one character and writes it out. Returns
// 0 when the character cannot be written where it stands.
int take_character(uint32_t c, place* at, std::string* out) {
  for (;;) {
    switch (*at) {
      case place::between_entries:
        if (is_blank(c) || is_line_end(c)) break;
        if (c == '#' || c == '!') {
          *at = place::comment;
          break;
        }
        *at = place::key;
        continue;
      case place::comment:
        if (is_line_end(c)) *at = place::between_entries;
        break;
      case place::key:
        if (c == '=' || c == ':') {
          *at = place::after_separator;
        } else if (is_blank(c)) {
          *at = place::before_separator;
        } else if (is_line_end(c)) {
          *at = place::between_entries;
        } else if (!is_plain(c)) {
          return 0;  // keys are read without escapes
        }
        break;
      case place::before_separator:
        if (is_blank(c)) break;
        if (c == '=' || c == ':') {
          *at = place::after_separator;
          break;
        }
        if (is_line_end(c)) {
          *at = place::between_entries;
          break;
        }
        *at = place::value;
        continue;
      case place::after_separator:
        if (is_blank(c)) break;
        if (is_line_end(c)) {
          *at = place::between_entries;
          break;
        }
        *at = place::value;
        continue;
      case place::value:
        if (is_line_end(c)) {
          *at = place::between_entries;
        } else if (c == '\\') {
          *at = place::escape;
        }
        break;
      case place::escape:
        if (c == '\n') {
          *at = place::continuation;
        } else if (c == '\r') {
          *at = place::escape_cr;
        } else {
          // The backslash just written would escape the backslash of the
          // "\u" that replaces this character; the escape alone means it.
          if (!is_plain(c)) out->pop_back();
          *at = place::value;
        }
        break;
      case place::escape_cr:
        if (c == '\n' || is_blank(c)) {
          *at = place::continuation;
          break;
        }
        *at = place::value;
        continue;
      case place::continuation:
        if (is_blank(c)) break;
        *at = place::value;
        continue;
    }
    append_character(c, out);
    return 1;
  }
}

}  // namespace

int escape_catalog(const unsigned char* source, size_t size, std::string* out,
                   char* error, size_t error_size) {
  out->clear();
  out->reserve(size);
  size_t pos = 0;
  if (size >= 3 && source[0] == 0xEF && source[1] == 0xBB &&
      source[2] == 0xBF) {
    pos = 3;
  }
  place at = place::between_entries;
  size_t line = 1;
  size_t line_start = 0;
  while (pos < size) {
    const size_t start = pos;
    uint32_t c = 0;
    const char* problem = nullptr;
    if (!decode_utf8(source, size, &pos, &c, &problem)) {
      snprintf(error, error_size, "line %zu, byte %zu: invalid UTF-8: %s", line,
               start - line_start + 1, problem);
      return 0;
    }
    if (!take_character(c, &at, out)) {
      snprintf(error, error_size,
               "line %zu, byte %zu: U+%04X in a key; keys are read without "
               "escapes, so they must be printable ASCII",
               line, start - line_start + 1, static_cast<unsigned>(c));
      return 0;
    }
    // A line ends after a line feed, or after a carriage return that no
    // line feed follows.
    if (c == '\n' || (c == '\r' && (pos >= size || source[pos] != '\n'))) {
      ++line;
      line_start = pos;
    }
  }
  return 1;
}
