// What differs between the programs that link the code page library. Each
// program's code page file (tarvo_code_pages.cpp, nlsprint_code_pages.cpp)
// defines both functions; the library's core calls them.
#ifndef COMMON_CODEPAGE_CODE_PAGE_POLICY_H_
#define COMMON_CODEPAGE_CODE_PAGE_POLICY_H_

#include <stddef.h>
#include <stdint.h>

// The code page that 0 stands for, before the common substitutions.
[[nodiscard]] uint32_t cp_default_code_page(void);

// The full path of the table file for code_page into path (cap bytes) and the
// name of its shared-memory object ("QAF" + file name) into object_name
// (name_cap bytes). Returns 1, or 0 when the folder cannot be found or a
// text does not fit.
[[nodiscard]] int cp_table_file_path(uint32_t code_page, char* path, size_t cap,
                                     char* object_name, size_t name_cap);

#endif  // COMMON_CODEPAGE_CODE_PAGE_POLICY_H_
