// nlsencode: writes a message catalog in a code page from its UTF-8 source,
// through the project's own code page tables, for nlsprint's catalogs
// (bin/.nls/<language>/.qafnls), which are kept in their language's code
// page.
//
//   nlsencode --tables DIR --code-page N SOURCE -o CATALOG
//
// DIR holds the table cp<N>.uni. Every character of SOURCE must have a
// mapping in code page N; a UTF-8 byte order mark at the start is dropped.
// Exit status: 0 written, 1 bad input or no table (nothing written), 2 usage.
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/codepage/conversions.h"
#include "common/codepage/cp_tables.h"
#include "devtools/common/devtool_files.h"

namespace {

constexpr int EXIT_BAD_INPUT = 1;
constexpr int EXIT_USAGE_ERROR = 2;

int usage(const char* problem) {
  FILE* out = problem ? stderr : stdout;
  if (problem) fprintf(stderr, "nlsencode: %s\n", problem);
  fprintf(out,
          "usage: nlsencode --tables DIR --code-page N SOURCE -o CATALOG\n"
          "\n"
          "Reads the UTF-8 text SOURCE and writes it to CATALOG in code page\n"
          "N, through the table DIR/cp<N>.uni. A character without a mapping\n"
          "is an error, and nothing is written.\n");
  return EXIT_USAGE_ERROR;
}

// The table object for code_page from folder; the current directory is
// where nlsprint's code page library looks, so it is changed for the load
// and changed back.
cp_tables* tables_from(const char* folder, uint32_t code_page) {
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr || chdir(folder) != 0) {
    return nullptr;
  }
  cp_tables* tables = make_cp_tables(code_page);
  if (chdir(here) != 0) {
    delete tables;
    return nullptr;
  }
  return tables;
}

}  // namespace

int main(int argc, char** argv) {
  const char* tables_dir = nullptr;
  const char* code_page_text = nullptr;
  const char* source = nullptr;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      usage(nullptr);
      return 0;
    } else if (strcmp(arg, "-o") == 0 || strcmp(arg, "--tables") == 0 ||
               strcmp(arg, "--code-page") == 0) {
      if (i + 1 >= argc) return usage("an option lacks its value");
      const char** slot = arg[1] == 'o'   ? &output
                          : arg[2] == 't' ? &tables_dir
                                          : &code_page_text;
      if (*slot) return usage("an option given twice");
      *slot = argv[++i];
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return usage("unknown option");
    } else if (source) {
      return usage("more than one source");
    } else {
      source = arg;
    }
  }
  if (!source) return usage("no source");
  if (!output) return usage("no output file (-o)");
  if (!tables_dir) return usage("no table folder (--tables)");
  if (!code_page_text) return usage("no code page (--code-page)");
  char* end = nullptr;
  const unsigned long code_page = strtoul(code_page_text, &end, 10);
  if (*code_page_text == 0 || *end != 0 || code_page == 0 ||
      code_page > 0xFFFFFFFFul) {
    return usage("the code page is not a number");
  }

  std::vector<unsigned char> bytes;
  if (!read_whole_file("nlsencode", source, &bytes)) return EXIT_BAD_INPUT;
  cp_tables* tables = tables_from(tables_dir, static_cast<uint32_t>(code_page));
  if (tables == nullptr) {
    fprintf(stderr, "nlsencode: no table cp%lu.uni in %s\n", code_page,
            tables_dir);
    return EXIT_BAD_INPUT;
  }

  std::string catalog;
  size_t i = 0;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB &&
      bytes[2] == 0xBF) {
    i = 3;
  }
  int line = 1;
  bool ok = true;
  while (i < bytes.size()) {
    uint32_t c = 0;
    const char* problem = "";
    if (!decode_utf8(bytes.data(), bytes.size(), &i, &c, &problem)) {
      fprintf(stderr, "nlsencode: %s:%d: invalid UTF-8: %s\n", source, line,
              problem);
      ok = false;
      break;
    }
    unsigned char out[2];
    int32_t substituted = 0;
    const int length =
        wchar_to_cp(tables, static_cast<wchar_t>(c), out,
                    static_cast<unsigned char>('?'), &substituted);
    if (length == 0 || substituted != 0) {
      fprintf(stderr,
              "nlsencode: %s:%d: U+%04X has no mapping in code page %lu\n",
              source, line, static_cast<unsigned>(c), code_page);
      ok = false;
      break;
    }
    catalog.append(reinterpret_cast<const char*>(out),
                   static_cast<size_t>(length));
    if (c == '\n') ++line;
  }
  delete tables;
  if (!ok) return EXIT_BAD_INPUT;
  return write_file_replacing(output, catalog) ? 0 : EXIT_BAD_INPUT;
}
