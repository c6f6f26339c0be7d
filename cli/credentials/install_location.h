// Where the product is installed and how the client finds its settings: the
// install directory and data folder (registry values Root and
// INSTALLLOCATION, else the default installations), the key file, and the
// server port from tarvoconfig.prop in the user's documents folder. Lookups
// never fail loudly: they fall back to defaults and say what happened only in
// the debug log.
#ifndef CLI_CREDENTIALS_INSTALL_LOCATION_H_
#define CLI_CREDENTIALS_INSTALL_LOCATION_H_

#include <stddef.h>

constexpr size_t INSTALL_PATH_BYTES = 256;
constexpr size_t KEY_FILE_PATH_BYTES = 512;
constexpr size_t CONFIG_PATH_BYTES = 512;
constexpr size_t PORT_VALUE_BYTES = 32;

// The install directory as stored (expected to end with a separator), else
// the default installation folder. Newly allocated INSTALL_PATH_BYTES text,
// owned by the caller; null only when memory runs out.
char* getInstallDir(void);

// The debug log's path: the install directory as stored, with "log" +
// separator + "tarvo.log" appended directly. Newly allocated
// INSTALL_PATH_BYTES text, owned by the caller; null only when memory runs
// out. A path that would not fit is cut at INSTALL_PATH_BYTES - 1
// characters.
char* log_file_path(void);

// The data folder: install directory from the registry + "data" + separator;
// without the registry key the default installation whose version.srv marker
// exists; else the default. Newly allocated INSTALL_PATH_BYTES text.
char* getDataFolder(void);

// The key file path: data folder + "CLISocketKey.dat" with every backslash
// turned into '/'. Newly allocated KEY_FILE_PATH_BYTES text, zero-filled,
// at most 511 characters.
char* getKeyFilePath(void);

// Writes documents folder + one separator + name into buf (cap bytes): the
// shell's PathAppend, which adds no second separator and refuses (returns 0,
// buf empty) a path that would not fit. Returns 1 on success, 0 also when the
// documents folder is not available.
int documents_file_path(const char* name, char* buf, size_t cap);

// Writes the path of tarvoconfig.prop in the documents folder into buf
// (CONFIG_PATH_BYTES). Returns 1, or 0 when the documents folder is not
// available.
int gettarvoconfigFile(char* buf);

// Scans the text file at path for lines holding name + "=" (anywhere in the
// line) and copies the rest of the last such line, trailing characters
// outside '!'..'~' removed, into value (cap bytes, cut to fit). Returns
// value, or null when the file cannot be opened (value untouched).
char* getPropertyValue(const char* path, const char* name, char* value,
                       size_t cap);

// The configured port ("port" in tarvoconfig.prop, converted as atoi does),
// or -1 when none is configured.
int getPort(void);

#endif  // CLI_CREDENTIALS_INSTALL_LOCATION_H_
