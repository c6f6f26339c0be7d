#include "tools/nlsprint/load_message.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/props/properties.h"
#include "tools/nlsprint/entry_scan.h"
#include "tools/nlsprint/nlsprint_status.h"

namespace {

// Reads the file from its position to its end into *bytes (malloc'd, the
// caller frees it). Returns 1, or 0 when memory runs out. A read error
// ends the text as the end of the file does, as it does for the
// properties parser.
int read_text(int fd, unsigned char** bytes, size_t* size) {
  struct stat status;
  size_t capacity = 4096;
  // One read for the whole file in the common case, and one that finds
  // its end.
  if (fstat(fd, &status) == 0 && status.st_size > 0) {
    capacity = static_cast<size_t>(status.st_size) + 1;
  }
  unsigned char* buffer = static_cast<unsigned char*>(malloc(capacity));
  if (buffer == nullptr) return 0;
  size_t length = 0;
  for (;;) {
    if (length == capacity) {
      unsigned char* bigger =
          static_cast<unsigned char*>(realloc(buffer, capacity * 2));
      if (bigger == nullptr) {
        free(buffer);
        return 0;
      }
      buffer = bigger;
      capacity *= 2;
    }
    const ssize_t got = read(fd, buffer + length, capacity - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<size_t>(got);
  }
  *bytes = buffer;
  *size = length;
  return 1;
}

// The key's last entry in the size bytes at text, read into *table.
void load_entry(const unsigned char* text, size_t size, const wchar_t* key,
                Properties<wchar_t>* table) {
  size_t start = 0;
  size_t end = 0;
  // An entry of 2 GiB or more is beyond what the parser takes from memory
  // at once; it counts as absent.
  if (find_last_entry(text, size, key, &start, &end) &&
      end - start <= static_cast<size_t>(INT32_MAX)) {
    (void)table->load(text + start, static_cast<int32_t>(end - start));
  }
}

// The value of key in the file as a load of the whole file into a
// Properties table gives it, in *table; null when the key is absent. Only
// the key's last entry is parsed (see entry_scan.h). A cache is mapped
// rather than copied: a run reads one entry of it.
const wchar_t* find_value(int fd, const wchar_t* key, nls_reading reading,
                          Properties<wchar_t>* table) {
  struct stat status;
  if (reading == nls_reading::map && fstat(fd, &status) == 0 &&
      S_ISREG(status.st_mode) && status.st_size > 0) {
    const size_t size = static_cast<size_t>(status.st_size);
    void* mapped =
        mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped != MAP_FAILED) {
      load_entry(static_cast<const unsigned char*>(mapped), size, key, table);
      munmap(mapped, size);
      return table->lookup(key);
    }
  }
  unsigned char* text = nullptr;
  size_t size = 0;
  if (!read_text(fd, &text, &size)) return nullptr;
  load_entry(text, size, key, table);
  free(text);
  return table->lookup(key);
}

}  // namespace

int load_message(const char* path, const wchar_t* key, wchar_t* message,
                 size_t size, int argc, char** argv, nls_reading reading) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NLS_CANNOT_OPEN;
  Properties<wchar_t> table;
  const wchar_t* value = find_value(fd, key, reading, &table);
  close(fd);
  if (value == nullptr) return NLS_NO_KEY;

  // Only what the message takes is written: the buffer is large, and a
  // run writes a line.
  size_t n = 0;
  while (n < size - 1 && value[n] != 0) {
    message[n] = value[n];
    ++n;
  }
  message[n] = 0;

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
  message[n] = 0;
  return NLS_OK;
}
