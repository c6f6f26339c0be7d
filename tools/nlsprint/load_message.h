// Looks one key up in a catalog or cache file (properties text, each byte
// one character 0-255) and prepares the message: the value without its
// enclosing double quotes, followed by the texts appended on the command
// line.
#ifndef TOOLS_NLSPRINT_LOAD_MESSAGE_H_
#define TOOLS_NLSPRINT_LOAD_MESSAGE_H_

#include <stddef.h>
#include <wchar.h>

// How load_message reads its file: copied into memory, or mapped, which
// spares a large file's copy but is only for files that are put in place
// whole and never rewritten in place, as the caches are: a
// mapped file cut short while it is read would end the process (SIGBUS).
enum class nls_reading { copy, map };

// Reads the file at path and looks key up. On success the message buffer
// (size characters, size >= 1) holds the value, at most size - 1
// characters, and a zero after it: a double quote at its end and one at its
// start are dropped, then the bytes of argv[3] .. argv[argc - 1] are
// appended, each byte as one character 0-255, while fewer than size - 1
// characters are held. The buffer past the zero is left as it was. Returns NLS_OK, NLS_CANNOT_OPEN (the file does not open; the buffer
// is untouched) or NLS_NO_KEY (the buffer is untouched).
[[nodiscard]] int load_message(const char* path, const wchar_t* key,
                               wchar_t* message, size_t size, int argc,
                               char** argv,
                               nls_reading reading = nls_reading::copy);

#endif  // TOOLS_NLSPRINT_LOAD_MESSAGE_H_
