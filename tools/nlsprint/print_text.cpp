#include "tools/nlsprint/print_text.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include "common/codepage/nlsprint_code_pages.h"

void print_text(const wchar_t* text) {
  // The C library's "%ls" prints nothing at all of a text that holds one
  // character the locale cannot show (a Japanese message on a Latin-1
  // terminal), so such a text is printed a character at a time instead,
  // with "?" for what the locale lacks.
  if (wcstombs(nullptr, text, 0) != static_cast<size_t>(-1)) {
    printf("%ls", text);
    return;
  }
  char bytes[MB_LEN_MAX];
  for (const wchar_t* p = text; *p != 0; ++p) {
    int32_t substituted = 0;
    const int length = wchar_to_local(*p, bytes, '?', &substituted);
    fwrite(bytes, 1, static_cast<size_t>(length), stdout);
  }
}
