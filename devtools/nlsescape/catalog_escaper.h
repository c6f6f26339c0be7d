// Turns a message catalog written in UTF-8 into the catalog text that the
// properties parser reads: every byte is one character 0-255, so anything
// beyond printable ASCII has to be a "\uXXXX" escape.
#ifndef DEVTOOLS_NLSESCAPE_CATALOG_ESCAPER_H_
#define DEVTOOLS_NLSESCAPE_CATALOG_ESCAPER_H_

#include <stddef.h>

#include <string>

// Escapes the size bytes of source (UTF-8) into *out:
// - bytes 0x20-0x7E, tab, line feed and carriage return are copied, so the
//   source's own escapes and line continuations stay as written;
// - every other character becomes "\u" and four uppercase hexadecimal
//   digits; one above U+FFFF becomes its UTF-16 surrogate pair, two escapes;
// - a UTF-8 byte order mark at the very start is dropped (it would otherwise
//   become the first character of the first key);
// - a backslash that escapes a non-ASCII character ("\" before "e acute")
//   means that character itself, so the pair becomes one "\uXXXX".
// Refuses invalid UTF-8 (stray or missing continuation bytes, overlong
// forms, surrogates, values above U+10FFFF) and, since the parser reads keys
// without escapes, a key holding a character that would need one.
// Returns 1, or 0 with a message naming the line and byte in error (out is
// then incomplete).
int escape_catalog(const unsigned char* source, size_t size, std::string* out,
                   char* error, size_t error_size);

#endif  // DEVTOOLS_NLSESCAPE_CATALOG_ESCAPER_H_
