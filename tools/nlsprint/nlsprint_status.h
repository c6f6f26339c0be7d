// nlsprint's results. Its operations return 0 or one of these negative
// codes, and the code a run ends with is its exit status (a shell sees it
// modulo 256: -1 is 255, -3 is 253, -10 is 246, -11 is 245).
#ifndef TOOLS_NLSPRINT_NLSPRINT_STATUS_H_
#define TOOLS_NLSPRINT_NLSPRINT_STATUS_H_

constexpr int NLS_OK = 0;
// Fewer than two arguments; nothing is printed.
constexpr int NLS_USAGE = -1;
// The key was found but its text (with the appended texts) is empty.
constexpr int NLS_EMPTY_MESSAGE = -3;
// build_cache: the catalog cannot be opened or read.
constexpr int NLS_NO_CATALOG = -4;
// build_cache: the catalog code page's table does not load.
constexpr int NLS_NO_TABLE = -6;
// build_cache: the cache file cannot be created or written.
constexpr int NLS_CACHE_NOT_CREATED = -7;
// build_cache: some character did not convert; no cache file is left.
constexpr int NLS_NOT_CONVERTED = -8;
// load_message: the file cannot be opened.
constexpr int NLS_CANNOT_OPEN = -10;
// load_message: the key is not in the file.
constexpr int NLS_NO_KEY = -11;

// Sizes of the run's buffers, terminators included.
constexpr int NLS_PATH_SIZE = 4096;
constexpr int NLS_KEY_SIZE = 256;
constexpr int NLS_MESSAGE_SIZE = 4096;

#endif  // TOOLS_NLSPRINT_NLSPRINT_STATUS_H_
