#include "cli/nls/message.h"

#include <stdio.h>
#include <string.h>

#include "cli/com/debug_log.h"
#include "cli/nls/locale.h"
#include "common/codepage/tarvo_code_pages.h"
#include "common/platform/platform.h"
#include "common/platform/wide_char.h"
#include "common/props/properties.h"
#include "common/props/str.h"

namespace {

const char CATALOG_NAME[] = "tarvo.properties";

// The executable's path is read into this many bytes, and every candidate
// is built in the same room.
constexpr size_t PATH_CAP = 255;

// Message keys are ASCII of at most this many characters.
constexpr size_t WIDE_KEY_UNITS = 512;

// Prints the key on standard error and, in debug mode, why the text could
// not be shown.
void report_key(const char* key, const char* reason) {
  fprintf(stderr, "%s\n", key);
  debug_trace("print_message", reason);
}

// Replaces what follows the folder (folder_length bytes of path) with the
// parts, joined by the path separator. Returns 1 when it exists. A candidate
// that would not fit the buffer is skipped, not cut: a cut name would be
// some other file.
int try_candidate(char* path, size_t folder_length, const char* first,
                  size_t first_length, const char* second) {
  const size_t second_length = second != nullptr ? strlen(second) : 0;
  const size_t length = folder_length + first_length +
                        (second != nullptr ? 1 + second_length : 0);
  if (length >= PATH_CAP) return 0;
  char* end = path + folder_length;
  memcpy(end, first, first_length);
  end += first_length;
  if (second != nullptr) {
    *end++ = plat_path_separator;
    memcpy(end, second, second_length);
    end += second_length;
  }
  *end = '\0';
  return plat_file_exists(path);
}

}  // namespace

void getnlsfile(const char* file_name, const char* language_code, Str* path) {
  path->assign(nullptr);
  char candidate[PATH_CAP];
  if (!plat_executable_path(candidate, sizeof candidate)) return;
  const char* separator = strrchr(candidate, plat_path_separator);
  if (separator == nullptr) return;
  const size_t folder_length = (size_t)(separator - candidate) + 1;

  const size_t language_length = strlen(language_code);
  // The language, its first two letters when it has a territory ("zh" for
  // "zh_CN"), the folder itself, then English.
  if (try_candidate(candidate, folder_length, language_code, language_length,
                    file_name) ||
      (language_length >= 4 &&
       try_candidate(candidate, folder_length, language_code, 2, file_name)) ||
      try_candidate(candidate, folder_length, file_name, strlen(file_name),
                    nullptr) ||
      try_candidate(candidate, folder_length, "en", 2, file_name)) {
    path->assign(candidate);
  }
}

void print_message(const char* key, int to_stderr) {
  // Why a code page table did not load (and then the text is converted by
  // the system, or not shown) goes to the debug log.
  cp_set_notice_hook(debug_trace);
  Str path;
  getnlsfile(CATALOG_NAME, getlocale(), &path);
  if (path.length() == 0) {
    report_key(key, "DBGError: Could not determine nls file name");
    return;
  }
  FILE* catalog = fopen(path.data(), "rb");
  if (catalog == nullptr) {
    debug_reason reason(PLAT_ERROR_C_LIBRARY);
    fprintf(stderr, "%s\n", key);
    debug_tracef("print_message", "DBGError: NLSFile -%s- could not be loaded",
                 path.data());
    reason.trace("print_message");
    return;
  }
  Properties<tarvo_wchar> table;
  const int loaded = table.load(catalog);
  fclose(catalog);
  if (!loaded) {
    report_key(key, "DBGERROR: Failed to load properties");
    return;
  }

  // Keys are ASCII: each byte becomes one unit. A longer key than the room
  // is cut; no catalog holds such a key, so it is reported as missing.
  tarvo_wchar wide_key[WIDE_KEY_UNITS];
  size_t i = 0;
  for (; key[i] != '\0' && i + 1 < WIDE_KEY_UNITS; ++i) {
    wide_key[i] = (tarvo_wchar)(unsigned char)key[i];
  }
  wide_key[i] = 0;

  const tarvo_wchar* text = table.lookup(wide_key);
  if (text == nullptr) {
    report_key(key, "DBGERROR: Missing Property");
    return;
  }
  UnicodeStr message(text);
  if (plat_ansi_code_page() == 1252) {
    // Only a test that the code page 850 table is there; the runtime
    // converts the text itself.
    if (compunicode_to_850(message.bytes(), nullptr, 0, '*', nullptr) == 0) {
      report_key(key, "DBGError: CompUnicode to 850 conversion failed");
      return;
    }
    plat_print_wide_line(text, to_stderr);
    return;
  }
  if (!message.to_local()) {
    report_key(key, "DBGERROR:Unicode to local conversion failed");
    return;
  }
  fprintf(to_stderr ? stderr : stdout, "%s\n", message.data());
}
