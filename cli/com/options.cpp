/*
 * Command-line helpers: they scan an argv-style word array for an option or the value after it,
 * cut a path down to its last part in place, and match the program's own names.
 */
#include "cli/com/options.h"

#include <string.h>

#include "common/platform/platform.h"

bool has_option(int count, char* const* words, const char* name) {
  // Only the even positions 0, 2 and 4 below this limit are checked. With 3 words that is
  // positions 0 and 2; with 7 words it is 0, 2 and 4.
  int limit = count < 5 ? count : 5;
  for (int i = 0; i < limit; i += 2)
    if (strcmp(words[i], name) == 0) return true;
  return false;
}

const char* option_value(int count, char* const* words, const char* name) {
  for (int i = 0; i < count; ++i) {
    if (strcmp(words[i], name) != 0) continue;
    // An empty next word passes, because its first byte is 0 and not '-', so the empty string is
    // returned rather than null.
    if (i + 1 >= count || words[i + 1][0] == '-') return nullptr;
    return words[i + 1];
  }
  return nullptr;
}

char* base_name(char* path) {
  size_t len = strlen(path);
  while (len > 0 && path[len - 1] == plat_path_separator) path[--len] = '\0';
  // An all-separator path such as "//" has been cut down to "" by now, so strrchr finds nothing
  // and the empty string is returned.
  char* last = strrchr(path, plat_path_separator);
  return last ? last + 1 : path;
}

bool is_own_program_name(const char* name) {
  static const char* const OWN_NAMES[] = {"pindel", "pindel.exe", "tarvo",
                                          "tarvo.exe"};
  for (const char* own : OWN_NAMES)
    if (strcmp(name, own) == 0) return true;
  return false;
}
