// Writes wide text to standard output in the current locale's multibyte
// form.
#ifndef TOOLS_NLSPRINT_PRINT_TEXT_H_
#define TOOLS_NLSPRINT_PRINT_TEXT_H_

#include <wchar.h>

// Prints text (zero-terminated) with the C library's wide-string
// conversion. A character the locale cannot show is printed as "?".
void print_text(const wchar_t* text);

#endif  // TOOLS_NLSPRINT_PRINT_TEXT_H_
