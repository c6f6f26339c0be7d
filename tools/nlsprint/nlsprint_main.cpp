// nlsprint: prints one message of the product in the user's language and
// the terminal's character set.
//
//   nlsprint INSTALL_DIR KEY [TEXT...]
//
// LANG picks the language, the locale environment the terminal's codeset.
// The message comes from the language's cache file
// INSTALL_DIR/tempdata/.qafnls<language><suffix>, which is made from the
// catalog INSTALL_DIR/bin/.nls/<language>/.qafnls on first use, and from
// the English catalog when that fails. The TEXTs follow the message. The
// exit status is one of nlsprint_status.h.
#include <langinfo.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include "common/codepage/nlsprint_code_pages.h"
#include "tools/nlsprint/build_cache.h"
#include "tools/nlsprint/language.h"
#include "tools/nlsprint/load_message.h"
#include "tools/nlsprint/nlsprint_status.h"
#include "tools/nlsprint/path_buffer.h"
#include "tools/nlsprint/print_text.h"

namespace {

// The install directory as every path is built from it. The run changes
// its current directory to the install directory's bin/, so a relative
// install directory is made absolute first; otherwise the catalogs and the
// cache would be looked for below bin/. Returns 0 when it does not fit.
int install_directory(const char* argument, char* install, size_t cap) {
  char here[NLS_PATH_SIZE];
  if (argument[0] != 0 && argument[0] != '/' &&
      getcwd(here, sizeof here) != nullptr) {
    return path_join(install, cap, {here, "/", argument});
  }
  return path_join(install, cap, {argument});
}

// The key as wide characters, at most NLS_KEY_SIZE - 1, zero-filled. A key
// that is not a valid multibyte text in the locale is taken a byte a
// character, as the catalogs' own keys are read.
void convert_key(const char* argument, wchar_t* key) {
  wmemset(key, 0, NLS_KEY_SIZE);
  if (mbstowcs(key, argument, NLS_KEY_SIZE - 1) != static_cast<size_t>(-1)) {
    return;
  }
  wmemset(key, 0, NLS_KEY_SIZE);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(argument);
  for (int i = 0; i < NLS_KEY_SIZE - 1 && p[i] != 0; ++i) key[i] = p[i];
}

// Looks the key up in the language's cache, making the cache when there is
// none, and in the English catalog when that fails.
int find_message(const char* install, const nls_terminal* terminal,
                 const nls_language* language, const wchar_t* key,
                 wchar_t* message, int argc, char** argv) {
  // A path that does not fit its 4096-byte buffer (a very long install
  // directory) is never used cut short: that attempt counts as a file that
  // cannot be opened.
  char suffix[NLS_PATH_SIZE];
  const int suffix_fits =
      cache_suffix(terminal->code_page, language->code_page, terminal->codeset,
                   suffix, sizeof suffix);
  char english[NLS_PATH_SIZE];
  const int english_fits = path_join(
      english, sizeof english, {install, "/bin/.nls/", "en", "/", ".qafnls"});
  char cache[NLS_PATH_SIZE];
  const int cache_fits =
      suffix_fits &&
      path_join(cache, sizeof cache,
                {install, "/tempdata/", ".qafnls", language->code, suffix});

  // A cache is only ever put in place whole, so it may be mapped.
  int result = NLS_CANNOT_OPEN;
  if (cache_fits) {
    result = load_message(cache, key, message, NLS_MESSAGE_SIZE, argc, argv,
                          nls_reading::map);
  }
  if (result == NLS_CANNOT_OPEN && cache_fits) {
    char catalog[NLS_PATH_SIZE];
    if (path_join(catalog, sizeof catalog,
                  {install, "/bin/.nls/", language->code, "/", ".qafnls"}) &&
        build_cache(terminal, language->double_byte, language->code_page,
                    catalog, cache) == NLS_OK) {
      result = load_message(cache, key, message, NLS_MESSAGE_SIZE, argc, argv,
                            nls_reading::map);
    }
  }
  if (result != NLS_OK) {
    result = english_fits ? load_message(english, key, message,
                                         NLS_MESSAGE_SIZE, argc, argv)
                          : NLS_CANNOT_OPEN;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return NLS_USAGE;

  // default_codepage sets LC_CTYPE from the environment first, as setting
  // every category would leave it (all a run reads of the locale is its
  // character side); the codeset is read after it. It is copied, as a later
  // setlocale may overwrite what nl_langinfo points at.
  nls_terminal terminal;
  terminal.code_page = default_codepage();
  char* codeset = strdup(nl_langinfo(CODESET));
  terminal.codeset = codeset;
  const nls_language language = language_from_lang(getenv("LANG"));

  // The code page tables are found in the current directory. A failure is
  // not checked: without the tables the cache is not made and the English
  // catalog is used.
  char install[NLS_PATH_SIZE];
  char bin[NLS_PATH_SIZE];
  const int install_fits = install_directory(argv[1], install, sizeof install);
  if (install_fits && path_join(bin, sizeof bin, {install, "/bin"})) {
    if (chdir(bin) != 0) {
      // Nothing to do: the tables are then not found (see above).
    }
  }

  wchar_t key[NLS_KEY_SIZE];
  convert_key(argv[2], key);
  // Filled by a lookup up to its zero; the rest is never read.
  static wchar_t message[NLS_MESSAGE_SIZE];

  int result = install_fits ? find_message(install, &terminal, &language, key,
                                           message, argc, argv)
                            : NLS_CANNOT_OPEN;
  if (result == NLS_OK) {
    if (message[0] == 0) {
      result = NLS_EMPTY_MESSAGE;
    } else {
      print_text(message);
      printf("\n");
    }
  } else if (result == NLS_NO_KEY) {
    printf("Unable to load message: ");
    print_text(key);
    printf("\n");
  }
  free(codeset);
  return result;
}
