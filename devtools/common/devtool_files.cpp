/*
 * Gathers three independent helpers for the catalog tools: reading a file in 4096-byte chunks,
 * writing one through a ".tmp" sibling that is then renamed over the target, and decoding one
 * UTF-8 character at a time. decode_utf8 is meant to be called in a loop that advances *pos until
 * it reaches size.
 */
#include "devtools/common/devtool_files.h"

#include <stdio.h>

// Bytes are appended, so whatever *bytes already held stays in front of them.
bool read_whole_file(const char* tool, const char* path,
                     std::vector<unsigned char>* bytes) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    perror(path);
    return false;
  }
  unsigned char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) {
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
  // fread returns 0 both at the end of the file and on an error, so ferror tells the two apart.
  const bool ok = !ferror(f);
  if (!ok) fprintf(stderr, "%s: %s: read error\n", tool, path);
  fclose(f);
  return ok;
}

bool write_file_replacing(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  FILE* f = fopen(temporary.c_str(), "wb");
  if (!f) {
    perror(temporary.c_str());
    return false;
  }
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  if (fclose(f) != 0) ok = false;
  if (!ok) perror(temporary.c_str());
  // The rename runs only after fclose succeeded, so the final name never points at data that was
  // not flushed.
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    perror(path.c_str());
    ok = false;
  }
  if (!ok) remove(temporary.c_str());
  return ok;
}

int decode_utf8(const unsigned char* source, size_t size, size_t* pos,
                uint32_t* c, const char** problem) {
  // The caller must keep *pos below size, because the lead byte is read without a check.
  const unsigned char lead = source[*pos];
  if (lead < 0x80) {
    *c = lead;
    *pos += 1;
    return 1;
  }
  size_t length;
  uint32_t value;
  uint32_t smallest;
  // Leads 0xC0 and 0xC1 could only encode values below 0x80, and leads from 0xF5 up would start
  // values above U+10FFFF, so both are refused.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, smallest = 0x10000;
  } else if (lead <= 0xBF) {
    *problem = "a continuation byte without a lead byte";
    return 0;
  } else if (lead <= 0xC1) {
    *problem = "an overlong form";
    return 0;
  } else {
    *problem = "a byte that never occurs in UTF-8";
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    // A sequence cut off by size counts as incomplete. On any failure *pos and *c are left
    // unchanged.
    if (*pos + i >= size || (source[*pos + i] & 0xC0) != 0x80) {
      *problem = "an incomplete sequence";
      return 0;
    }
    // For C3 A9, value starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9, which is at least
    // 0x80 and is accepted.
    value = (value << 6) | (source[*pos + i] & 0x3Fu);
  }
  // E0 80 80 decodes to 0, below 0x800, so it is refused.
  if (value < smallest) {
    *problem = "an overlong form";
    return 0;
  }
  if (value >= 0xD800 && value <= 0xDFFF) {
    *problem = "a surrogate, which is no character";
    return 0;
  }
  if (value > 0x10FFFF) {
    *problem = "a value above U+10FFFF";
    return 0;
  }
  *c = value;
  *pos += length;
  return 1;
}
