// mkcptable: writes a code page table file (doc/code_page_tables.md) from an
// ICU converter's round-trip mapping or from a text mapping.
//
//   mkcptable --icu CONVERTER [--single XX-YY] [--dbcs-area LL-LL:TT-TT]...
//             -o FILE [--verbose]
//   mkcptable --text MAPPING -o FILE
//   mkcptable --list-converters
//
// Exit status: 0 written, 1 bad input (nothing written), 2 usage.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "devtools/mkcptable/code_page_map.h"
#include "devtools/mkcptable/icu_mapping.h"
#include "devtools/mkcptable/table_writer.h"
#include "devtools/mkcptable/text_mapping.h"

namespace {

// Success returns 0 directly; these are the two failure codes.
constexpr int EXIT_BAD_INPUT = 1;
constexpr int EXIT_USAGE_ERROR = 2;

// The usage text on standard error after the problem, or on standard output
// when asked for (problem null).
int usage(const char* problem) {
  // Help asked for goes to standard output with exit 0; a problem goes to standard error with exit
  // 2.
  FILE* out = problem ? stderr : stdout;
  if (problem) fprintf(stderr, "mkcptable: %s\n", problem);
  fprintf(out,
          "usage: mkcptable --icu CONVERTER [--single XX-YY] "
          "[--dbcs-area LL-LL:TT-TT]... -o FILE [--verbose]\n"
          "       mkcptable --text MAPPING -o FILE\n"
          "       mkcptable --list-converters\n"
          "\n"
          "  --icu CONVERTER   the round-trip mapping of an ICU converter "
          "(name or alias)\n"
          "  --single XX-YY    keep only the single bytes 0xXX..0xYY "
          "(hexadecimal)\n"
          "  --dbcs-area LL-LL:TT-TT\n"
          "                    keep only two-byte characters with a lead byte "
          "in the first\n"
          "                    range and a trail byte in the second; may be "
          "repeated\n"
          "  --text MAPPING    lines \"0xCODEPAGE 0xUNICODE [to|from]\" or "
          "\"lead 0xNN\"\n"
          "  -o FILE           the table file to write\n"
          "  --verbose         print what was taken from the converter\n"
          "  --list-converters print ICU's converters and their aliases\n");
  // Callers return this value as the exit status, except --help, which returns 0 itself.
  return EXIT_USAGE_ERROR;
}

// -1 for a non-hexadecimal character lets the digit loops stop there.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "XX-YY": two hexadecimal bytes of one or two digits, XX <= YY; *end
// receives the first character after YY.
bool parse_byte_range(const char* text, byte_range* range, const char** end) {
  unsigned values[2];
  const char* p = text;
  // Two passes: the first value, then a '-' and the second value.
  for (int i = 0; i < 2; ++i) {
    if (i == 1) {
      if (*p != '-') return false;
      ++p;
    }
    int digits = 0;
    unsigned v = 0;
    // At most two digits, so "7F" gives 0x7F.
    while (digits < 2 && hex_digit(*p) >= 0) {
      v = v * 16 + static_cast<unsigned>(hex_digit(*p++));
      ++digits;
    }
    // A third digit fails, as in "100-1FF", which keeps values within 0x00..0xFF; no digits, as in
    // "-7F", fails too.
    if (digits == 0 || hex_digit(*p) >= 0) return false;
    values[i] = v;
  }
  // "7F-00" is rejected.
  if (values[0] > values[1]) return false;
  range->first = values[0];
  range->last = values[1];
  *end = p;
  return true;
}

bool parse_area(const char* text, double_byte_area* area) {
  const char* p;
  // For example "81-FE:40-7E" gives lead 0x81..0xFE and trail 0x40..0x7E; a ':' must follow the
  // first range and nothing may follow the second.
  if (!parse_byte_range(text, &area->lead, &p) || *p != ':') return false;
  if (!parse_byte_range(p + 1, &area->trail, &p) || *p != '\0') return false;
  // A lead range starting at 00 is rejected.
  return area->lead.first > 0;  // byte 0 never starts two bytes
}

// Writes through a temporary file and a rename, so that an interrupted run
// never leaves a partial table under the final name.
bool write_file(const std::string& path,
                const std::vector<unsigned char>& bytes) {
  // The temporary file sits beside the final one, so the rename replaces it in one step.
  const std::string temporary = path + ".tmp";
  FILE* f = fopen(temporary.c_str(), "wb");
  if (!f) {
    perror(temporary.c_str());
    return false;
  }
  // fclose runs even after a short write so the file is released; its failure counts too, since
  // buffered data is written there.
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (fclose(f) != 0) ok = false;
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    perror(path.c_str());
    ok = false;
  }
  // On any failure the temporary is removed and the final name is left untouched.
  if (!ok) remove(temporary.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* icu_name = nullptr;
  const char* text_path = nullptr;
  const char* output = nullptr;
  bool verbose = false;
  icu_limits limits;

  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Options taking no value are handled first; only after them does a missing value count as an
    // error.
    const bool has_value = i + 1 < argc;
    if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      usage(nullptr);
      return 0;
    } else if (strcmp(arg, "--list-converters") == 0) {
      // Must be the only argument, so "mkcptable --list-converters --verbose" is rejected.
      if (argc != 2) return usage("--list-converters takes no other options");
      print_icu_converters();
      return 0;
    } else if (strcmp(arg, "--verbose") == 0) {
      verbose = true;
    } else if (!has_value) {
      return usage(strncmp(arg, "-", 1) == 0 ? "an option lacks its value"
                                             : "unexpected argument");
    } else if (strcmp(arg, "--icu") == 0 && !icu_name) {
      icu_name = argv[++i];
    } else if (strcmp(arg, "--text") == 0 && !text_path) {
      text_path = argv[++i];
    } else if (strcmp(arg, "-o") == 0 && !output) {
      output = argv[++i];
    } else if (strcmp(arg, "--single") == 0 && !limits.single_limited) {
      const char* end;
      // end must reach the terminator, so "00-7Fx" is rejected.
      if (!parse_byte_range(argv[++i], &limits.single, &end) || *end) {
        return usage("--single wants XX-YY, hexadecimal, XX <= YY");
      }
      limits.single_limited = true;
    } else if (strcmp(arg, "--dbcs-area") == 0) {
      double_byte_area area;
      if (!parse_area(argv[++i], &area)) {
        return usage(
            "--dbcs-area wants LL-LL:TT-TT, hexadecimal, "
            "lead bytes from 01");
      }
      limits.areas.push_back(area);
    } else {
      return usage("unknown or repeated option");
    }
  }
  if (!output) return usage("no output file (-o)");
  // Exactly one source: both or neither is a usage error.
  if ((icu_name != nullptr) == (text_path != nullptr)) {
    return usage("give one of --icu and --text");
  }
  // Limits apply only to reading a converter.
  if (text_path && (limits.single_limited || !limits.areas.empty())) {
    return usage("--single and --dbcs-area go with --icu only");
  }

  code_page_map map;
  // Shared by the readers and build_table, each of which fills it when returning 0.
  char error[512] = "";
  if (text_path) {
    if (!read_text_mapping(text_path, &map, error, sizeof error)) {
      fprintf(stderr, "mkcptable: %s\n", error);
      return EXIT_BAD_INPUT;
    }
  } else {
    icu_summary summary;
    if (!read_icu_mapping(icu_name, limits, &map, &summary, error,
                          sizeof error)) {
      fprintf(stderr, "mkcptable: %s\n", error);
      return EXIT_BAD_INPUT;
    }
    // Printed only after a successful read.
    if (verbose) {
      printf(
          "%s: %u single-byte and %u two-byte characters, %u lead bytes "
          "without characters; left out: %u outside the limits, %u of "
          "three or more bytes, %u above U+FFFF\n",
          icu_name, summary.single_bytes, summary.double_bytes,
          summary.empty_lead_bytes, summary.outside_limits, summary.longer,
          summary.supplementary);
    }
  }

  std::vector<unsigned char> table;
  // The table is built fully in memory before any file is opened, so a rejected map writes
  // nothing.
  if (!build_table(map, &table, error, sizeof error)) {
    fprintf(stderr, "mkcptable: %s\n", error);
    return EXIT_BAD_INPUT;
  }
  // A failed write counts as bad input, exit 1, like a rejected map.
  if (!write_file(output, table)) return EXIT_BAD_INPUT;
  if (verbose) printf("%s: %zu bytes\n", output, table.size());
  return 0;
}
