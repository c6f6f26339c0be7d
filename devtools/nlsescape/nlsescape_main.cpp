// nlsescape: writes a message catalog from its UTF-8 source, every character
// beyond printable ASCII as a "\uXXXX" escape (see catalog_escaper.h).
//
//   nlsescape SOURCE -o CATALOG
//
// Exit status: 0 written, 1 bad input (nothing written), 2 usage.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "devtools/common/devtool_files.h"
#include "devtools/nlsescape/catalog_escaper.h"

namespace {

// Status 1 covers an unreadable source, a refused catalog and a failed write; status 2 covers
// every command-line mistake.
constexpr int EXIT_BAD_INPUT = 1;
constexpr int EXIT_USAGE_ERROR = 2;

// With a problem, the message and the usage text both go to standard error; with none (the --help
// case), the usage goes to standard output. It always returns 2 so that callers can return it
// directly; the --help branch ignores that value and exits with 0.
int usage(const char* problem) {
  FILE* out = problem ? stderr : stdout;
  if (problem) fprintf(stderr, "nlsescape: %s\n", problem);
  fprintf(out,
          "usage: nlsescape SOURCE -o CATALOG\n"
          "\n"
          "Reads the UTF-8 properties text SOURCE and writes CATALOG with\n"
          "every character beyond printable ASCII, tab, LF and CR as a\n"
          "\\uXXXX escape. The source's own escapes are kept as written.\n");
  return EXIT_USAGE_ERROR;
}



}  // namespace

int main(int argc, char** argv) {
  const char* source = nullptr;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      usage(nullptr);
      return 0;
    } else if (strcmp(arg, "-o") == 0) {
      if (output) return usage("-o given twice");
      if (i + 1 >= argc) return usage("-o lacks its file");
      output = argv[++i];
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

  std::vector<unsigned char> bytes;
  if (!read_whole_file("nlsescape", source, &bytes)) return EXIT_BAD_INPUT;
  std::string catalog;
  char error[256] = "";
  // On a refused source the output file is never opened, so a catalog already at that path is left
  // as it was.
  if (!escape_catalog(bytes.data(), bytes.size(), &catalog, error,
                      sizeof error)) {
    fprintf(stderr, "nlsescape: %s: %s\n", source, error);
    return EXIT_BAD_INPUT;
  }
  return write_file_replacing(output, catalog) ? 0 : EXIT_BAD_INPUT;
}
