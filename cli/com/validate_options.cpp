/*
 * Checks the leading option pairs two words at a time. Every verdict goes through verdict(), which
 * writes one debug line giving its reason and passes the result through.
 */
#include "cli/com/validate_options.h"

#include <string.h>

#include "cli/com/debug_log.h"

namespace {

bool verdict(bool accepted, const char* line) {
  debug_trace("validateoptions", line);
  return accepted;
}

}  // namespace

bool validateoptions(char* const* words, int count) {
  const int examined = count < 4 ? count : 4;
  bool seen_pw = false;
  // p moves over the pairs as 0, then 2. Because at most 4 words are examined, a third pair is
  // never looked at: a "-user" at position 4 after "-pw" is accepted.
  for (int p = 0;; p += 2) {
    if (p >= examined)
      return verdict(true, "Returning TRUE - options successfully validated");
    const char* word = words[p];
    // A word without '-' at an even position is taken as the command and ends the check; at p 0 it
    // means there are no options.
    if (word[0] != '-')
      return verdict(true,
                     "Returning TRUE as either no option found or correctly "
                     "formed valid cmdline");
    const bool is_user = strcmp(word, "-user") == 0;
    const bool is_pw = strcmp(word, "-pw") == 0;
    if (!is_user && !is_pw)
      return verdict(
          false, "Returning false as did not find any valid supported option");
    if (is_pw) seen_pw = true;
    // Two "-user" pairs pass, but "-user" at position 2 after "-pw" at 0 is refused.
    if (is_user && seen_pw)
      return verdict(false, "Returning false as -user , -pw sequence is wrong");
    // Both of the next two refuse; they differ only in the line they leave.
    if (p + 1 == count - 1)
      return verdict(false,
                     "Returning false did not find value and/or bundle/cmd");
    // With p below examined, this holds only when the option is the last word, as in {"-user"}.
    if (p + 1 >= count)
      return verdict(false,
                     "Returning false reached end of arg trying to find value");
    // An empty value passes, because its first byte is 0.
    if (words[p + 1][0] == '-')
      return verdict(false, "Returning false as did not find any valid value");
  }
}
