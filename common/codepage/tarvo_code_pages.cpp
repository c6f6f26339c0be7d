// tarvo's code page objects, where its tables are (CP<n>.UNI next to the
// executable), what code page 0 means (the system's ANSI code page) and the
// two conversions its messages use.
#include "common/codepage/tarvo_code_pages.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/codepage/code_page_policy.h"
#include "common/codepage/conversions.h"
#include "common/platform/platform.h"
#include "common/platform/wide_char.h"
#include "common/props/compunicode.h"

namespace {

// The objects that live for the whole run, built before main in this order
// and destroyed in the reverse order at exit. One translation unit keeps the
// order fixed. Only the default instance and the 850 instance ever load.
cp_tables tables_1252(1252);
cp_tables tables_932(932);  // held as 942
cp_tables tables_949(949);
cp_tables tables_1381(1381);
cp_tables tables_950(950);
cp_tables tables_default(0);
cp_tables tables_37(37);
cp_tables tables_819(819);
cp_tables tables_850(850);

// The executable's path is read into this many bytes.
constexpr size_t EXECUTABLE_PATH_CAP = 256;

// Code pages that the operating system converts itself, though tables may
// exist for them; zero-terminated.
const uint32_t CONVERTED_BY_SYSTEM[] = {1381, 0};

int converted_by_system(uint32_t code_page) {
  for (const uint32_t* p = CONVERTED_BY_SYSTEM; *p != 0; ++p) {
    if (*p == code_page) return 1;
  }
  return 0;
}

// The offset of the last path separator in path, or -1. A lead byte of the
// system's code page takes the byte after it along, which may be the
// separator's value without being a separator. A lead byte just before the
// terminator does not take the terminator.
long last_separator(const char* path) {
  long last = -1;
  for (long i = 0; path[i] != '\0'; ++i) {
    if (plat_is_lead_byte((unsigned char)path[i])) {
      if (path[i + 1] != '\0') ++i;
      continue;
    }
    if (path[i] == plat_path_separator) last = i;
  }
  return last;
}

// Converts through the operating system's conversion to the ANSI code page,
// as for a code page that it converts itself or whose table does not load.
// The CompUnicode text is first decoded into 16-bit units: each takes at
// least one byte, so one unit per source byte and the terminator suffice.
// Returns 0 only when that array cannot be allocated.
uint32_t compunicode_to_local_by_system(const unsigned char* source,
                                        unsigned char* destination,
                                        uint32_t capacity,
                                        unsigned char substitute,
                                        int32_t* flag) {
  const size_t source_length = strlen((const char*)source);
  tarvo_wchar* units =
      (tarvo_wchar*)malloc((source_length + 1) * sizeof(tarvo_wchar));
  if (units == nullptr) return 0;
  size_t count = 0;
  const unsigned char* p = source;
  while (*p != 0) units[count++] = compunicode_decode_unit(&p);
  units[count] = 0;

  int32_t used_substitute = 0;
  size_t written = 0;
  if (count > 0) {
    written = plat_wide_to_ansi(units, count, (char*)destination,
                                destination != nullptr ? capacity : 0,
                                (char)substitute, &used_substitute);
  }
  if (flag != nullptr) *flag = used_substitute;
  free(units);
  // The system reports at most what a 32-bit count holds.
  if (written >= 0xFFFFFFFFu) written = 0xFFFFFFFEu;
  if (destination != nullptr && written < capacity) destination[written] = 0;
  return (uint32_t)written + 1;
}

}  // namespace

cp_tables& tarvo_default_tables(void) { return tables_default; }

cp_tables& tarvo_850_tables(void) { return tables_850; }

uint32_t cp_default_code_page(void) {
  const unsigned code_page = plat_ansi_code_page();
  switch (code_page) {
    case 932:
      return 942;
    case 934:
      return 944;
    case 936:
    case 946:
      return 1381;
    case 938:
      return 948;
    default:
      return code_page;
  }
}

int cp_table_file_path(uint32_t code_page, char* path, size_t cap,
                       char* object_name, size_t name_cap) {
  if (path == nullptr || object_name == nullptr) return 0;
  char executable[EXECUTABLE_PATH_CAP];
  if (!plat_executable_path(executable, sizeof executable)) return 0;
  // The scan reads the path in the user's code page; the locale stays set
  // for the rest of the run.
  setlocale(LC_ALL, "");
  const long separator = last_separator(executable);
  if (separator < 0) return 0;

  char file_name[32];
  snprintf(file_name, sizeof file_name, "CP%lu.UNI", (unsigned long)code_page);
  const size_t folder_length = (size_t)separator + 1;
  const size_t name_length = strlen(file_name);
  if (folder_length + name_length >= cap) return 0;
  if (sizeof "QAF" - 1 + name_length >= name_cap) return 0;
  memcpy(path, executable, folder_length);
  memcpy(path + folder_length, file_name, name_length + 1);
  memcpy(object_name, "QAF", 3);
  memcpy(object_name + 3, file_name, name_length + 1);
  return 1;
}

uint32_t compunicode_to_local(const unsigned char* source,
                              unsigned char* destination, uint32_t capacity,
                              unsigned char substitute, int32_t* flag) {
  if (converted_by_system(tables_default.code_page()) ||
      !tables_default.load()) {
    return compunicode_to_local_by_system(source, destination, capacity,
                                          substitute, flag);
  }
  return compunicode_to_cp(&tables_default, source, destination, capacity,
                           substitute, flag);
}

uint32_t compunicode_to_850(const unsigned char* source,
                            unsigned char* destination, uint32_t capacity,
                            unsigned char substitute, int32_t* flag) {
  if (!tables_850.load()) return 0;
  return compunicode_to_cp(&tables_850, source, destination, capacity,
                           substitute, flag);
}
