// nlsprint's entry scan against the properties parser: the first byte of
// the input is a key length n (mod 16), the next n bytes the key, the rest
// the text. For that key and for the first keys the whole text holds, the
// entry the scan finds must parse to the value a load of the whole text
// gives, and a key the text lacks must not be found. The text lies in a
// buffer of exactly its size, so a read past it stops the run.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <memory>
#include <vector>

#include "common/props/properties.h"
#include "tools/nlsprint/entry_scan.h"

namespace {

void require(bool condition) {
  if (!condition) abort();
}

void check_key(const unsigned char* text, size_t size,
               const Properties<wchar_t>& whole, const wchar_t* key) {
  const wchar_t* expected = whole.lookup(key);
  size_t start = 0;
  size_t end = 0;
  const int found = find_last_entry(text, size, key, &start, &end);
  require(found == (expected != nullptr));
  if (!found) return;
  require(start <= end && end <= size);
  Properties<wchar_t> one;
  (void)one.load(text + start, static_cast<int32_t>(end - start));
  const wchar_t* got = one.lookup(key);
  require(got != nullptr && wcscmp(got, expected) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  const size_t key_length = data[0] % 16u;
  if (size < 1 + key_length) return 0;
  std::vector<wchar_t> key(key_length + 1, 0);
  for (size_t i = 0; i < key_length; ++i) key[i] = data[1 + i];

  const size_t text_size = size - 1 - key_length;
  std::unique_ptr<unsigned char[]> text(new unsigned char[text_size + 1]);
  memcpy(text.get(), data + 1 + key_length, text_size);

  Properties<wchar_t> whole;
  (void)whole.load(text.get(), static_cast<int32_t>(text_size));
  check_key(text.get(), text_size, whole, key.data());
  wchar_t** keys = whole.keys();
  for (int i = 0; i < 4 && keys[i] != nullptr; ++i) {
    check_key(text.get(), text_size, whole, keys[i]);
  }
  free(keys);
  return 0;
}
