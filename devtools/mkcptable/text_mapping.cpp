/*
 * Reads the whole mapping file into memory, refusing anything past FILE_MAX_BYTES, then cuts it at
 * '\n' and hands each line to parse_line. parse_line strips the '#' comment, splits the rest into
 * blank-separated words, and either marks a lead byte or adds a mapping through the code_page_map
 * functions. The first failing line stops the read, and its number is put in front of the reason.
 * Mappings added by earlier lines stay in map.
 */
#include "devtools/mkcptable/text_mapping.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

namespace {

// Lines longer than this, and files larger than this, are refused.
constexpr size_t LINE_MAX_BYTES = 1024;
constexpr size_t FILE_MAX_BYTES = 16u << 20;

// A hexadecimal number with 0x or 0X and 1 to 8 digits, whole token.
bool parse_hex(const char* token, uint32_t* value) {
  if (token[0] != '0' || (token[1] != 'x' && token[1] != 'X')) return false;
  const char* p = token + 2;
  // At most 8 digits keeps v * 16 + digit within uint32_t, up to 0xFFFFFFFF. A bare "0x" has no
  // digits and is refused.
  if (*p == '\0' || strlen(p) > 8) return false;
  uint32_t v = 0;
  for (; *p; ++p) {
    unsigned digit;
    if (*p >= '0' && *p <= '9') {
      digit = static_cast<unsigned>(*p - '0');
    } else if (*p >= 'a' && *p <= 'f') {
      digit = static_cast<unsigned>(*p - 'a' + 10);
    } else if (*p >= 'A' && *p <= 'F') {
      digit = static_cast<unsigned>(*p - 'A' + 10);
    } else {
      return false;
    }
    v = v * 16 + digit;
  }
  *value = v;
  return true;
}

// Splits line in place at blanks into at most max tokens; returns how many
// there were (max + 1 when there are more).
int split(char* line, char** tokens, int max) {
  int count = 0;
  for (char* p = line;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') break;
    // Reporting max + 1 lets the caller refuse extra words without storing them: "0x41 0x0041 to
    // extra" gives 4.
    if (count == max) return max + 1;
    tokens[count++] = p;
    while (*p && *p != ' ' && *p != '\t') ++p;
    // Ends the word in place and steps past the blank that ended it.
    if (*p) *p++ = '\0';
  }
  return count;
}

// One line without its end. Returns 1, or 0 with the reason in reason.
int parse_line(char* line, code_page_map* map, char* reason, size_t cap) {
  // The comment is cut before splitting, so "lead 0x85  # note" yields two words.
  char* comment = strchr(line, '#');
  if (comment) *comment = '\0';
  char* tokens[3];
  const int count = split(line, tokens, 3);
  if (count == 0) return 1;

  if (strcmp(tokens[0], "lead") == 0) {
    uint32_t byte;
    if (count != 2 || !parse_hex(tokens[1], &byte)) {
      snprintf(reason, cap, "expected \"lead 0xNN\"");
      return 0;
    }
    if (!map_mark_lead(map, byte)) {
      snprintf(reason, cap, "a lead byte lies in 0x01..0xFF");
      return 0;
    }
    return 1;
  }

  uint32_t code_page_value;
  uint32_t unicode_value;
  if (count < 2 || count > 3 || !parse_hex(tokens[0], &code_page_value) ||
      !parse_hex(tokens[1], &unicode_value)) {
    snprintf(reason, cap,
             "expected \"0xCODEPAGE 0xUNICODE [to|from]\" or \"lead 0xNN\"");
    return 0;
  }
  map_direction direction = map_direction::both;
  if (count == 3) {
    if (strcmp(tokens[2], "to") == 0) {
      direction = map_direction::to_unicode;
    } else if (strcmp(tokens[2], "from") == 0) {
      direction = map_direction::from_unicode;
    } else {
      snprintf(reason, cap, "the third word must be \"to\" or \"from\"");
      return 0;
    }
  }
  // map_add writes its own reason, for example for a value out of range or a clash with an earlier
  // line.
  return map_add(map, code_page_value, unicode_value, direction, reason, cap);
}

}  // namespace

int read_text_mapping(const char* path, code_page_map* map, char* error,
                      size_t cap) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    snprintf(error, cap, "%s: cannot open: %s", path, strerror(errno));
    return 0;
  }
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) {
    text.append(chunk, got);
    // Stops once past the limit, so at most one chunk beyond FILE_MAX_BYTES is held before the
    // size check below refuses the file.
    if (text.size() > FILE_MAX_BYTES) break;
  }
  // The error flag must be read before fclose, because the stream cannot be used afterwards.
  const bool read_error = ferror(f) != 0;
  fclose(f);
  if (read_error) {
    snprintf(error, cap, "%s: read error", path);
    return 0;
  }
  if (text.size() > FILE_MAX_BYTES) {
    snprintf(error, cap, "%s: larger than %zu bytes", path, FILE_MAX_BYTES);
    return 0;
  }

  unsigned line_number = 0;
  // A last line without '\n' is still parsed. A final '\n' adds no empty line, because start then
  // equals the size.
  for (size_t start = 0; start < text.size();) {
    ++line_number;
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Accepts CR LF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > LINE_MAX_BYTES) {
      snprintf(error, cap, "%s:%u: line longer than %zu bytes", path,
               line_number, LINE_MAX_BYTES);
      return 0;
    }
    // parse_line works on C strings, so an embedded zero would silently cut the line short. "0x41
    // 0x00\0 41" is refused here instead.
    if (line.find('\0') != std::string::npos) {
      snprintf(error, cap, "%s:%u: the line holds a zero byte", path,
               line_number);
      return 0;
    }
    char reason[256];
    if (!parse_line(line.data(), map, reason, sizeof reason)) {
      snprintf(error, cap, "%s:%u: %s", path, line_number, reason);
      return 0;
    }
  }
  return 1;
}
