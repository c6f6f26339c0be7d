/*
 * Copies the pieces end to end into a fixed buffer, checking before each copy that room remains
 * for the terminator.
 */
#include "tools/nlsprint/path_buffer.h"

#include <string.h>

int path_join(char* path, size_t cap,
              std::initializer_list<const char*> pieces) {
  if (cap == 0) return 0;
  size_t length = 0;
  for (const char* piece : pieces) {
    const size_t piece_length = strlen(piece);
    // Room for the piece and the terminator.
    if (piece_length >= cap - length) {
      path[0] = 0;
      return 0;
    }
    memcpy(path + length, piece, piece_length);
    length += piece_length;
  }
  // Every check kept length below cap, so the terminator stays inside the buffer; with no pieces
  // it lands at index 0.
  path[length] = 0;
  return 1;
}
