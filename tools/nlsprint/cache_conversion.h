// The conversion of a catalog's bytes into the bytes of its cache file for
// one terminal. The cache is properties text, whose reader takes each byte
// as one character 0-255, so every character is written as the byte of its
// own value (characters up to 0xFF) or as a "\u" escape with four lowercase
// hexadecimal digits (characters above 0xFF); the C library converts the
// message for the terminal when it is printed. Which characters the
// terminal must be able to show is the business of three rules:
//   1. a terminal table exists (a Big5 terminal) and the language is not a
//      double-byte one: a character the terminal table does not map fails
//      the conversion;
//   2. the codeset is "UTF-8" or "utf8" and the language is not a
//      double-byte one: every character is kept;
//   3. otherwise: a character up to 0xFF that the locale cannot show is
//      written as "?", which does not fail the conversion; a backslash, a
//      "u" after it and up to four hexadecimal digits after that are copied
//      as they stand, so an escape the catalog holds reaches the cache once.
// Line feeds and carriage returns convert like any other character, so the
// cache keeps the catalog's lines.
#ifndef TOOLS_NLSPRINT_CACHE_CONVERSION_H_
#define TOOLS_NLSPRINT_CACHE_CONVERSION_H_

#include <stddef.h>
#include <stdint.h>

class cp_tables;

// The terminal and language a cache is made for.
struct cache_target {
  cp_tables* terminal_tables;  // null when the terminal has none
  const char* codeset;         // the locale's codeset name; null when none
  int double_byte;             // the language is ja, ko, zhCN or zhTW
};

// Converts the size bytes at catalog, in the code page of catalog_tables
// (loaded), into a new buffer *out (owned by the caller, freed with free)
// of *out_size bytes; or sets *out to null when the cache's bytes are the
// catalog's own, all *out_size (= size) of them, as an ASCII or Latin-1
// catalog on a UTF-8 terminal gives. catalog[size] must be readable (read_catalog
// provides a zero there). A final 0x1A byte of the catalog is left out of
// the conversion and written after the converted text.
// Returns NLS_OK, or NLS_NOT_CONVERTED (nothing allocated) when some byte
// sequence has no character in the catalog code page (a lead byte at the
// very end included), when rule 1 meets a character the terminal cannot
// show, or when memory runs out.
[[nodiscard]] int convert_catalog(const cache_target* target,
                                  cp_tables* catalog_tables,
                                  const unsigned char* catalog, size_t size,
                                  unsigned char** out, size_t* out_size);

// convert_catalog, for a code page without lead bytes a part at a time:
// under the rules where a character's cache bytes depend on it alone (a
// terminal table, a UTF-8 terminal) through a table of what each byte
// becomes, else decoded piece_bytes bytes at a time, a piece stopping
// before a character that an escape may go on from; so that the
// characters of a large catalog never take an array of their own. With
// piece_bytes 0, or with lead bytes, the catalog is decoded whole and then
// encoded, the reference the other ways are tested against. Every
// piece_bytes gives the same result; convert_catalog uses 16 KiB.
[[nodiscard]] int convert_catalog_in_pieces(const cache_target* target,
                                            cp_tables* catalog_tables,
                                            const unsigned char* catalog,
                                            size_t size, size_t piece_bytes,
                                            unsigned char** out,
                                            size_t* out_size);

#endif  // TOOLS_NLSPRINT_CACHE_CONVERSION_H_
