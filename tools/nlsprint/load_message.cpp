#include "tools/nlsprint/load_message.h"

#include <stdio.h>
#include <string.h>

#include "common/props/properties.h"
#include "tools/nlsprint/nlsprint_status.h"

int load_message(const char* path, const wchar_t* key, wchar_t* message,
                 size_t size, int argc, char** argv) {
  FILE* file = fopen(path, "r");
  if (file == nullptr) return NLS_CANNOT_OPEN;
  Properties<wchar_t> table;
  (void)table.load(file);
  fclose(file);

  const wchar_t* value = table.lookup(key);
  if (value == nullptr) return NLS_NO_KEY;

  wmemset(message, 0, size);
  size_t n = 0;
  while (n < size - 1 && value[n] != 0) {
    message[n] = value[n];
    ++n;
  }

  // A value written in quotes is shown without them; a quote inside the
  // text stays.
  if (n > 0 && message[n - 1] == L'"') message[--n] = 0;
  if (message[0] == L'"') {
    wmemmove(message, message + 1, n - 1);
    message[--n] = 0;
  }

  // Texts after the key (argv[0] is the program, argv[1] the install
  // directory, argv[2] the key) follow the value without separators.
  for (int i = 3; i < argc; ++i) {
    for (const unsigned char* p =
             reinterpret_cast<const unsigned char*>(argv[i]);
         *p != 0 && n < size - 1; ++p) {
      message[n++] = static_cast<wchar_t>(*p);
    }
  }
  return NLS_OK;
}
