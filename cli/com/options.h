// Taking the command line apart: option tests on the words that remain and
// the program's base name.
#ifndef CLI_COM_OPTIONS_H_
#define CLI_COM_OPTIONS_H_

// True when `name` equals one of the words at positions 0, 2 and 4 that lie
// below the smaller of count and 5; other positions are not looked at.
bool has_option(int count, char* const* words, const char* name);

// The word after the first position that holds `name` (any position), or
// null when `name` is missing, is the last word, or the next word begins
// with '-'.
const char* option_value(int count, char* const* words, const char* name);

// The part of path after its last separator ('\\' on Windows, '/' on POSIX).
// Trailing separators are first cut off in place; a path without separator
// is returned whole.
char* base_name(char* path);

// True for the names the program accepts as its own: "pindel", "pindel.exe",
// "tarvo", "tarvo.exe" (exactly, case-sensitive).
bool is_own_program_name(const char* name);

#endif  // CLI_COM_OPTIONS_H_
