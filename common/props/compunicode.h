// CompUnicode: tarvo's compact, zero-terminated byte form of 16-bit Unicode
// text, the form in which a message travels from the catalog to the code page
// conversion. A unit takes one byte below 0x80, two below 0x4000, else three:
// 7-bit groups, least significant first, each byte but the last of a unit with
// bit 7 set, and within a group's low four bits the two bit pairs swapped. No
// unit encodes to a zero byte, so the text is an ordinary C string.
#ifndef COMMON_PROPS_COMPUNICODE_H_
#define COMMON_PROPS_COMPUNICODE_H_

#include <stddef.h>
#include <stdint.h>

#include "common/platform/wide_char.h"

// Encoded length of the zero-terminated text, terminator not counted.
[[nodiscard]] size_t compunicode_measure(const tarvo_wchar* text);

// Writes the encoded text and one zero byte at out, which has room for
// compunicode_measure(text) + 1 bytes.
void compunicode_encode(const tarvo_wchar* text, unsigned char* out);

// Decodes the unit at *pos and steps *pos past its bytes. *pos must not be at
// the terminator. A unit whose continuation bit runs into the terminator ends
// there, before the terminator, so a damaged text is never read past its end.
[[nodiscard]] uint16_t compunicode_decode_unit(const unsigned char** pos);

#endif  // COMMON_PROPS_COMPUNICODE_H_
