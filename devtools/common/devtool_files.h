// What the catalog tools (nlsescape, nlsencode) share: reading a whole file,
// writing one so that an interrupted run leaves no partial file, and
// decoding the UTF-8 of their sources.
#ifndef DEVTOOLS_COMMON_DEVTOOL_FILES_H_
#define DEVTOOLS_COMMON_DEVTOOL_FILES_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Appends the bytes of the file at path to *bytes. On failure says why on
// standard error, prefixed with the tool's name, and returns false.
bool read_whole_file(const char* tool, const char* path,
                     std::vector<unsigned char>* bytes);

// Writes text to path + ".tmp" and renames it to path, so that an
// interrupted run never leaves a partial file under the final name. On
// failure says why on standard error, removes the temporary file and
// returns false.
bool write_file_replacing(const std::string& path, const std::string& text);

// Decodes the character at source[*pos] and moves *pos past it. Returns 1,
// or 0 with *problem saying what is wrong with the bytes there (stray or
// missing continuation bytes, overlong forms, surrogates, values above
// U+10FFFF).
int decode_utf8(const unsigned char* source, size_t size, size_t* pos,
                uint32_t* c, const char** problem);

#endif  // DEVTOOLS_COMMON_DEVTOOL_FILES_H_
