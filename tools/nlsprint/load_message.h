// Looks one key up in a catalog or cache file (properties text, each byte
// one character 0-255) and prepares the message: the value without its
// enclosing double quotes, followed by the texts appended on the command
// line.
#ifndef TOOLS_NLSPRINT_LOAD_MESSAGE_H_
#define TOOLS_NLSPRINT_LOAD_MESSAGE_H_

#include <stddef.h>
#include <wchar.h>

// Reads the file at path and looks key up. On success the message buffer
// (size characters, size >= 1) is cleared and holds the value, at most
// size - 1 characters: a double quote at its end and one at its start are
// dropped, then the bytes of argv[3] .. argv[argc - 1] are appended, each
// byte as one character 0-255, while fewer than size - 1 characters are
// held. Returns NLS_OK, NLS_CANNOT_OPEN (the file does not open; the buffer
// is untouched) or NLS_NO_KEY (the buffer is untouched).
[[nodiscard]] int load_message(const char* path, const wchar_t* key,
                               wchar_t* message, size_t size, int argc,
                               char** argv);

#endif  // TOOLS_NLSPRINT_LOAD_MESSAGE_H_
