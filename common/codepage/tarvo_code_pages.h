// tarvo's code page objects and the conversions its messages use. The objects
// exist for the whole run (built before main, in the order 1252, 942, 949,
// 1381, 950, the default code page, 37, 819, 850); only the default instance
// and the 850 instance ever load a table. Tables are the files CP<n>.UNI in
// the executable's folder; code page 0 is the system's ANSI code page, with
// 936 and 946 held as 1381.
#ifndef COMMON_CODEPAGE_TARVO_CODE_PAGES_H_
#define COMMON_CODEPAGE_TARVO_CODE_PAGES_H_

#include <stdint.h>

#include "common/codepage/cp_tables.h"

// The default instance (the system's code page) and the 850 instance.
cp_tables& tarvo_default_tables(void);
cp_tables& tarvo_850_tables(void);

// Converts CompUnicode text into the system's code page: through the default
// instance's tables, or through the operating system when that code page is
// one the system converts itself (1381) or its table does not load. Returns
// the size needed, terminator included; 0 only when the memory to decode the
// text for the operating system cannot be had. Through the operating system
// a destination too small for the whole text receives just a zero byte and
// the return is 1.
uint32_t compunicode_to_local(const unsigned char* source,
                              unsigned char* destination, uint32_t capacity,
                              unsigned char substitute, int32_t* flag);

// Converts CompUnicode text into code page 850. Returns 0 when CP850.UNI does
// not load, else as compunicode_to_cp.
uint32_t compunicode_to_850(const unsigned char* source,
                            unsigned char* destination, uint32_t capacity,
                            unsigned char substitute, int32_t* flag);

#endif  // COMMON_CODEPAGE_TARVO_CODE_PAGES_H_
