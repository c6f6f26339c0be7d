// The fuzzer's bytes as properties text, loaded from memory and from a real
// file into tables of both widths (char16_t, wchar_t); all four must hold the
// same entries in the same visit order. Whatever loaded is then stored to
// memory (into a buffer of exactly the size the text needs, and into one of
// half that size, both allocated to measure so that a write past them stops
// the run), stored to a file, and loaded back.
//
// Every table that load makes comes back whole. Values: the writer escapes
// every character the reader would take otherwise, a space that begins the
// value included ("\ "; the reader skips blanks before a value). Keys are
// written as they are, which is enough for the keys load makes: load ends a
// key at "=", ":", blanks and line ends and takes "#" or "!" where a key
// would begin as a comment, so its keys hold none of those, and every key
// unit is a byte. Keys and values are zero-terminated, so a zero byte ends
// them on both sides.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/props/properties.h"

namespace {

void require(bool condition) {
  if (!condition) abort();
}

// Bytes written before the input in the file; load starts after them, where
// the file is positioned.
const char FILE_PREFIX[] = "skipped=1\n";
constexpr long FILE_PREFIX_SIZE = sizeof FILE_PREFIX - 1;

// One scratch file per process under TMPDIR (scripts/fuzz.sh points it at
// /dev/shm), removed at exit.
class ScratchFile {
 public:
  ScratchFile() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
        "/props-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    require(fd >= 0);
    close(fd);
    path_ = name.data();
  }
  ~ScratchFile() { unlink(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

ScratchFile& scratch() {
  static ScratchFile file;
  return file;
}

std::string read_whole(const char* path) {
  FILE* f = fopen(path, "rb");
  require(f != nullptr);
  std::string bytes;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
  require(ferror(f) == 0);
  fclose(f);
  return bytes;
}

template <typename WideChar>
size_t length(const WideChar* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Both tables hold the same keys in the same visit order with the same
// values, unit for unit.
template <typename A, typename B>
void require_same(const Properties<A>& a, const Properties<B>& b) {
  require(a.count() == b.count());
  A** keys_a = a.keys();
  B** keys_b = b.keys();
  for (int32_t i = 0; i < a.count(); ++i) {
    require(keys_a[i] != nullptr && keys_b[i] != nullptr);
    const size_t n = length(keys_a[i]);
    require(length(keys_b[i]) == n);
    for (size_t j = 0; j < n; ++j) {
      require(static_cast<uint32_t>(keys_a[i][j]) ==
              static_cast<uint32_t>(keys_b[i][j]));
    }
    const A* value_a = a.lookup(keys_a[i]);
    const B* value_b = b.lookup(keys_b[i]);
    require(value_a != nullptr && value_b != nullptr);
    const size_t m = length(value_a);
    require(length(value_b) == m);
    for (size_t j = 0; j < m; ++j) {
      require(static_cast<uint32_t>(value_a[j]) ==
              static_cast<uint32_t>(value_b[j]));
    }
  }
  require(keys_a[a.count()] == nullptr && keys_b[b.count()] == nullptr);
  free(keys_a);
  free(keys_b);
}

// The bytes the writer needs for one value unit; first: it begins the value.
template <typename WideChar>
size_t escaped_size(WideChar c, bool first) {
  const uint32_t u = static_cast<uint32_t>(c);
  if (u == '\t' || u == '\n' || u == '\r' || u == '\\') return 2;
  if (u == ' ' && first) return 2;  // "\ "
  if (u >= 0x20 && u <= 0x7E) return 1;
  return 6;  // \uXXXX
}

// The length of the stored text, worked out from the table.
template <typename WideChar>
size_t stored_size(const Properties<WideChar>& table, const WideChar* header) {
  size_t size = header != nullptr ? 1 + length(header) + 1 : 0;
  WideChar** keys = table.keys();
  for (WideChar** k = keys; *k != nullptr; ++k) {
    size += length(*k) + 1 + 1;  // key, "=", line feed
    const WideChar* value = table.lookup(*k);
    for (const WideChar* v = value; *v != 0; ++v) {
      size += escaped_size(*v, v == value);
    }
  }
  free(keys);
  return size;
}

template <typename WideChar>
void load_file(Properties<WideChar>* table) {
  FILE* f = fopen(scratch().path(), "rb");
  require(f != nullptr);
  require(fseek(f, FILE_PREFIX_SIZE, SEEK_SET) == 0);
  require(table->load(f) == 1);
  fclose(f);
}

// Stores the table every way and loads the text back; returns the text.
template <typename WideChar>
std::string round_trip(const Properties<WideChar>& table,
                       const WideChar* header) {
  const size_t size = stored_size(table, header);
  require(size < 0x7FFFFFFF);
  const int32_t size32 = static_cast<int32_t>(size);

  // A buffer of exactly the size, then one of half of it, which gets the
  // first half of the text and nothing more.
  unsigned char* whole =
      static_cast<unsigned char*>(malloc(size > 0 ? size : 1));
  require(whole != nullptr);
  require(table.store(size > 0 ? whole : nullptr, size32, header) == 1);
  const std::string text(reinterpret_cast<char*>(whole), size);
  free(whole);
  const int32_t half = size32 / 2;
  unsigned char* part =
      static_cast<unsigned char*>(malloc(half > 0 ? half : 1));
  require(part != nullptr);
  require(table.store(half > 0 ? part : nullptr, half, header) == 1);
  require(memcmp(part, text.data(), half) == 0);
  free(part);

  FILE* f = fopen(scratch().path(), "wb");
  require(f != nullptr);
  require(table.store(f, header) == 1);
  require(fclose(f) == 0);
  require(read_whole(scratch().path()) == text);

  Properties<WideChar> again;
  require(again.load(reinterpret_cast<const unsigned char*>(text.data()),
                     size32) == 1);
  require_same(table, again);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const int32_t size32 = static_cast<int32_t>(size);

  FILE* f = fopen(scratch().path(), "wb");
  require(f != nullptr);
  require(fwrite(FILE_PREFIX, 1, FILE_PREFIX_SIZE, f) ==
          static_cast<size_t>(FILE_PREFIX_SIZE));
  require(size == 0 || fwrite(data, 1, size, f) == size);
  require(fclose(f) == 0);

  Properties<char16_t> narrow_memory;
  Properties<char16_t> narrow_file;
  Properties<wchar_t> wide_memory;
  Properties<wchar_t> wide_file;
  require(narrow_memory.load(data, size32) == 1);
  require(wide_memory.load(data, size32) == 1);
  load_file(&narrow_file);
  load_file(&wide_file);
  require_same(narrow_memory, narrow_file);
  require_same(narrow_memory, wide_memory);
  require_same(wide_memory, wide_file);

  // With a header now and then; a header holds no line end.
  const bool with_header = size > 0 && (data[0] & 1) != 0;
  const std::string narrow_text =
      round_trip(narrow_memory, with_header ? u"stored by the fuzzer" : nullptr);
  const std::string wide_text =
      round_trip(wide_memory, with_header ? L"stored by the fuzzer" : nullptr);
  require(narrow_text == wide_text);
  return 0;
}
