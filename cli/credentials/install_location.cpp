#include "cli/credentials/install_location.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli/com/debug_log.h"
#include "common/platform/platform.h"

namespace {

// The two default installations, in the order their markers are tried.
enum default_install { VELMAR_INSTALL, ZINTU_INSTALL };

// Line reads of the port file: at most 253 characters at a time into a
// 256-byte buffer; a longer line is searched part by part.
constexpr size_t LINE_BYTES = 256;
constexpr int LINE_READ_CHARS = 253;

const char* const DATA_FOLDER_NAME = "data";
const char* const KEY_FILE_NAME = "CLISocketKey.dat";
const char* const MARKER_FILE_NAME = "version.srv";
const char* const CONFIG_FILE_NAME = "tarvoconfig.prop";

// Writes the folder of a default installation, with leading and trailing
// separator, into buf: "\Program Files\Ostrel\Velmar\" where the separator
// is a backslash, "/opt/ostrel/velmar/" where it is a slash.
void default_install_dir(default_install which, char* buf, size_t cap) {
  const char sep = plat_path_separator;
  const bool windows_layout = sep == '\\';
  const char* root = windows_layout ? "Program Files" : "opt";
  const char* vendor = windows_layout ? "Ostrel" : "ostrel";
  const char* product = which == ZINTU_INSTALL ? "zintu"
                        : windows_layout       ? "Velmar"
                                               : "velmar";
  snprintf(buf, cap, "%c%s%c%s%c%s%c", sep, root, sep, vendor, sep, product,
           sep);
}

// dir + "data" + separator into buf. Returns 1 when it fits, else 0.
int append_data_folder(const char* dir, char* buf, size_t cap) {
  int len =
      snprintf(buf, cap, "%s%s%c", dir, DATA_FOLDER_NAME, plat_path_separator);
  return len >= 0 && (size_t)len < cap;
}

// The install directory from the registry, Root before INSTALLLOCATION.
// A value counts as read only when it and `extra` more characters fit the
// INSTALL_PATH_BYTES buffer.
int read_install_value(char* buf, size_t extra) {
  const char* const names[] = {"Root", "INSTALLLOCATION"};
  for (const char* name : names) {
    if (plat_read_registry_string(name, buf, INSTALL_PATH_BYTES) &&
        strlen(buf) + extra < INSTALL_PATH_BYTES)
      return 1;
  }
  buf[0] = '\0';
  return 0;
}

// True for the characters a value may end with: '!' to '~'. Blanks, tabs,
// line ends, DEL and bytes of 0x80 and above are stripped from the end.
bool is_visible(char c) {
  unsigned char u = (unsigned char)c;
  return u >= 0x21 && u <= 0x7E;
}

// Decimal text to int as atoi reads it (leading white space, optional sign,
// digits up to the first other character, no digits = 0), but a number out
// of the int range saturates instead of being undefined.
int to_int_saturated(const char* text) {
  long n = strtol(text, nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return (int)n;
}

}  // namespace

char* getInstallDir(void) {
  char* dir = (char*)calloc(INSTALL_PATH_BYTES, 1);
  if (!dir) return nullptr;
  // A missing key makes both reads fail, so the key is not tested first.
  if (!read_install_value(dir, 0))
    default_install_dir(VELMAR_INSTALL, dir, INSTALL_PATH_BYTES);
  return dir;
}

char* log_file_path(void) {
  char* path = (char*)calloc(INSTALL_PATH_BYTES, 1);
  if (!path) return nullptr;
  char* dir = getInstallDir();
  // The install directory is expected to end with a separator; nothing is
  // inserted, so a value without one runs into "log" directly.
  snprintf(path, INSTALL_PATH_BYTES, "%slog%ctarvo.log", dir ? dir : "",
           plat_path_separator);
  free(dir);
  return path;
}

char* getDataFolder(void) {
  char* folder = (char*)calloc(INSTALL_PATH_BYTES, 1);
  if (!folder) return nullptr;
  char dir[INSTALL_PATH_BYTES];

  // The value is used as stored, with nothing inserted before "data": a
  // value without a final separator runs into it. A value that leaves no
  // room for "data" + separator within the 255 characters counts as not
  // read, like a value too long for the registry read itself, so the next
  // value or the default is used: a cut path would name a folder that was
  // never configured. A value read means the key exists, so the key is
  // looked for only when none is.
  const size_t suffix = strlen(DATA_FOLDER_NAME) + 1;
  if (!read_install_value(dir, suffix)) {
    if (plat_registry_key_exists()) {
      // The key without a usable value.
      default_install_dir(VELMAR_INSTALL, dir, sizeof dir);
    } else {
      // No key: the first default installation whose marker exists.
      const default_install candidates[] = {VELMAR_INSTALL, ZINTU_INSTALL};
      default_install which = VELMAR_INSTALL;
      // Room for any folder of the install-path size and the marker's name.
      char marker[INSTALL_PATH_BYTES + 16];
      for (default_install candidate : candidates) {
        default_install_dir(candidate, dir, sizeof dir);
        snprintf(marker, sizeof marker, "%s%s", dir, MARKER_FILE_NAME);
        if (plat_file_exists(marker)) {
          which = candidate;
          break;
        }
      }
      default_install_dir(which, dir, sizeof dir);
    }
  }
  // Fits by construction: registry values were measured above, defaults are
  // short.
  if (!append_data_folder(dir, folder, INSTALL_PATH_BYTES)) folder[0] = '\0';
  return folder;
}

char* getKeyFilePath(void) {
  char* path = (char*)calloc(KEY_FILE_PATH_BYTES, 1);
  if (!path) return nullptr;
  char* folder = getDataFolder();
  if (!folder) {
    free(path);
    return nullptr;
  }
  // Cut at 511 characters, as far as the file name allows.
  snprintf(path, KEY_FILE_PATH_BYTES, "%s%s", folder, KEY_FILE_NAME);
  free(folder);
  for (char* c = path; *c; ++c) {
    if (*c == '\\') *c = '/';
  }
  return path;
}

int documents_file_path(const char* name, char* buf, size_t cap) {
  if (!plat_documents_folder(buf, cap)) return 0;
  // A path that would not fit is refused rather than cut, as the shell's
  // PathAppend refuses it: a cut name would be some other file.
  size_t len = strlen(buf);
  const bool has_separator = len > 0 && buf[len - 1] == plat_path_separator;
  const size_t name_len = strlen(name);
  if (len + (has_separator ? 0 : 1) + name_len + 1 > cap) {
    buf[0] = '\0';
    return 0;
  }
  if (!has_separator) buf[len++] = plat_path_separator;
  memcpy(buf + len, name, name_len + 1);
  return 1;
}

int gettarvoconfigFile(char* buf) {
  if (!documents_file_path(CONFIG_FILE_NAME, buf, CONFIG_PATH_BYTES)) return 0;
  debug_tracef("gettarvoconfigFile", "Path of tarvoconfig.prop is %s", buf);
  return 1;
}

char* getPropertyValue(const char* path, const char* name, char* value,
                       size_t cap) {
  FILE* file = fopen(path, "r");
  if (!file) {
    debug_reason reason(PLAT_ERROR_C_LIBRARY);
    debug_tracef("getPropertyValue", "Propfile - %s - could not be loaded",
                 path);
    reason.trace("getPropertyValue");
    return nullptr;
  }
  // A search text longer than one line part can never match; such a name
  // just finds nothing.
  char search[LINE_BYTES];
  int search_len = snprintf(search, sizeof search, "%s=", name);
  const bool searchable = search_len > 0 && search_len <= LINE_READ_CHARS;

  char line[LINE_BYTES];
  while (fgets(line, LINE_READ_CHARS + 1, file)) {
    if (!searchable) continue;
    // Substring search on purpose: "serverport=9" and "#port=7" match too.
    const char* found = strstr(line, search);
    if (!found) continue;
    const char* start = found + search_len;
    size_t len = strlen(start);
    while (len > 0 && !is_visible(start[len - 1])) --len;
    // The last match wins; a value longer than the caller's buffer is cut.
    if (cap == 0) continue;
    if (len > cap - 1) len = cap - 1;
    memcpy(value, start, len);
    value[len] = '\0';
  }
  fclose(file);
  return value;
}

int getPort(void) {
  char path[CONFIG_PATH_BYTES];
  char value[PORT_VALUE_BYTES] = {0};
  if (!gettarvoconfigFile(path)) return -1;
  debug_tracef("getPort", "Server port, path of tarvoconfig.prop is %s", path);
  // A value longer than 31 characters is cut to the buffer; an over-long
  // number saturates in the conversion below, so it stays a number that
  // no port can have.
  getPropertyValue(path, "port", value, sizeof value);
  if (value[0] == '\0') return -1;
  return to_int_saturated(value);
}
