// The 16-bit wide character of tarvo's texts: keys and values of its
// properties tables and the units that the CompUnicode form encodes. On
// Windows it is wchar_t, 16 bits there and the type the runtime's wide calls
// take; elsewhere char16_t. nlsprint works in the C library's wchar_t, 32 bits
// on Linux; code shared by both programs is written for either width.
#ifndef COMMON_PLATFORM_WIDE_CHAR_H_
#define COMMON_PLATFORM_WIDE_CHAR_H_

#ifdef _WIN32
typedef wchar_t tarvo_wchar;
#else
typedef char16_t tarvo_wchar;
#endif

static_assert(sizeof(tarvo_wchar) == 2, "tarvo's wide character is 16 bits");

#endif  // COMMON_PLATFORM_WIDE_CHAR_H_
