// nlsprint runs on Linux only, so this file calls the C library's locale
// functions itself.
#include "common/codepage/nlsprint_locale.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

struct category {
  int id;
  const char* variable;
};

// Every category but LC_CTYPE, with the variable that names its locale.
// The GNU C library has the last six besides the POSIX ones.
const category OTHER_CATEGORIES[] = {
    {LC_NUMERIC, "LC_NUMERIC"},
    {LC_TIME, "LC_TIME"},
    {LC_COLLATE, "LC_COLLATE"},
    {LC_MONETARY, "LC_MONETARY"},
    {LC_MESSAGES, "LC_MESSAGES"},
#ifdef LC_PAPER
    {LC_PAPER, "LC_PAPER"},
    {LC_NAME, "LC_NAME"},
    {LC_ADDRESS, "LC_ADDRESS"},
    {LC_TELEPHONE, "LC_TELEPHONE"},
    {LC_MEASUREMENT, "LC_MEASUREMENT"},
    {LC_IDENTIFICATION, "LC_IDENTIFICATION"},
#endif
};
constexpr size_t OTHER_COUNT = sizeof OTHER_CATEGORIES / sizeof *OTHER_CATEGORIES;

// Locale names that load are at most 255 bytes long.
constexpr size_t NAME_SIZE = 256;

bool present(const char* value) { return value != nullptr && value[0] != 0; }

// The name the C library takes for a category from the environment: LC_ALL,
// then the category's own variable, then LANG, the first that is set and
// not empty; "C" when none is, and for "POSIX".
const char* environment_name(const char* variable) {
  const char* name = getenv("LC_ALL");
  if (!present(name)) name = getenv(variable);
  if (!present(name)) name = getenv("LANG");
  if (!present(name) || strcmp(name, "POSIX") == 0) return "C";
  return name;
}

// The category's locale name now into name (NAME_SIZE bytes). Returns 0
// when it does not fit.
int current_name(int id, char* name) {
  const char* now = setlocale(id, nullptr);
  if (now == nullptr) return 0;
  const int length = snprintf(name, NAME_SIZE, "%s", now);
  return length >= 0 && static_cast<size_t>(length) < NAME_SIZE;
}

}  // namespace

int set_ctype_from_environment(void) {
  const char* ctype = environment_name("LC_CTYPE");
  // Categories set from the environment so far, with their names before,
  // to be put back when a later one fails.
  struct changed {
    int id;
    char before[NAME_SIZE];
  };
  changed set[OTHER_COUNT];
  size_t count = 0;
  const auto put_back = [&set, &count] {
    while (count > 0) {
      --count;
      setlocale(set[count].id, set[count].before);
    }
  };
  for (const category& other : OTHER_CATEGORIES) {
    const char* name = environment_name(other.variable);
    if (strcmp(name, "C") == 0 || strcmp(name, ctype) == 0) continue;
    if (!current_name(other.id, set[count].before)) {
      // Not a name this function could put back: the whole setting
      // decides, from where it started.
      put_back();
      return setlocale(LC_ALL, "") != nullptr;
    }
    // A failing setlocale leaves its category as it was.
    if (setlocale(other.id, "") == nullptr) {
      put_back();
      return 0;
    }
    set[count++].id = other.id;
  }
  if (setlocale(LC_CTYPE, "") == nullptr) {
    put_back();
    return 0;
  }
  return 1;
}
