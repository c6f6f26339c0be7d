// A code page table file from the fuzzer's bytes, loaded the way the library
// loads any table; when it loads, every lookup and conversion runs through
// it. Buffers are exactly as long as the library may use, so that a read or
// write past them stops the run under the address sanitizer, and the results
// are checked against each other (a single-character conversion against its
// lookup, a short destination against the whole conversion, a whole-text
// conversion against the single-character one).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/codepage/conversions.h"
#include "common/codepage/cp_tables.h"
#include "common/codepage/testing/test_code_page_policy.h"
#include "common/props/compunicode.h"

namespace {

constexpr uint32_t CODE_PAGE = 850;
constexpr unsigned char SUBSTITUTE = '?';

void require(bool condition) {
  if (!condition) abort();
}

std::unique_ptr<unsigned char[]> exact_buffer(size_t size) {
  return std::unique_ptr<unsigned char[]>(new unsigned char[size]);
}

// The folder the table is written to, once per process; removed at exit.
table_folder& folder() {
  static table_folder the_folder;
  return the_folder;
}

template <typename WideChar>
void check_wchar_to_cp(cp_tables* tables, uint32_t code) {
  unsigned char out[2] = {0, 0};
  int32_t flag = -1;
  const int n = wchar_to_cp<WideChar>(tables, static_cast<WideChar>(code), out,
                                      SUBSTITUTE, &flag);
  const uint16_t value =
      code > 0xFFFF ? CP_NO_MAPPING
                    : tables->lookup_from_unicode(static_cast<uint16_t>(code));
  if (value == CP_NO_MAPPING) {
    require(n == 1 && out[0] == SUBSTITUTE && flag == 1);
  } else if (value < 0x100) {
    require(n == 1 && out[0] == value && flag == 0);
  } else {
    require(n == 2 && out[0] == (value >> 8) && out[1] == (value & 0xFF) &&
            flag == 0);
  }
}

// Every Unicode value whose high byte has a block; the first and last of the
// others.
void from_unicode(cp_tables* tables) {
  for (uint32_t high = 0; high < 256; ++high) {
    const bool has_blocks = high < tables->from_unicode_count();
    for (uint32_t low = 0; low < 256; low += has_blocks ? 1 : 255) {
      const uint32_t code = high << 8 | low;
      // The lookup reads the block's expanded values; they are what the
      // block itself says.
      const unsigned char* block =
          has_blocks ? tables->from_unicode_blocks()[high] : nullptr;
      require(tables->lookup_from_unicode(static_cast<uint16_t>(code)) ==
              (block != nullptr ? cp_block_value(block, low) : CP_NO_MAPPING));
      if (low % 16 == high % 16 || !has_blocks) {
        check_wchar_to_cp<char16_t>(tables, code);
        check_wchar_to_cp<wchar_t>(tables, code);
      }
    }
  }
  // Beyond the tables: the substitute.
  check_wchar_to_cp<wchar_t>(tables, 0x10000);
  check_wchar_to_cp<wchar_t>(tables, 0x1F600);
}

// One code page character at p: lookup and both wide conversions agree.
void check_to_unicode(cp_tables* tables, const unsigned char* p,
                      int32_t want_double_byte) {
  int32_t double_byte = -1;
  const uint16_t value = tables->lookup_to_unicode(p, &double_byte);
  require(double_byte == want_double_byte);
  const int want_length = double_byte ? 2 : 1;

  char16_t narrow = 0;
  wchar_t wide = 0;
  int32_t flag = -1;
  require(cp_to_wchar<char16_t>(tables, p, &narrow, u'?', &flag) ==
          want_length);
  require(flag == (value == CP_NO_MAPPING) &&
          narrow == (value == CP_NO_MAPPING ? u'?' : value));
  require(cp_to_wchar<wchar_t>(tables, p, &wide, L'?', &flag) == want_length);
  require(flag == (value == CP_NO_MAPPING) &&
          static_cast<uint32_t>(wide) == (value == CP_NO_MAPPING ? '?' : value));
}

// Every first byte; behind each lead byte every second byte. A single byte
// sits in a one-byte buffer, so that reading a byte after it shows.
void to_unicode(cp_tables* tables) {
  for (uint32_t c = 0; c < 256; ++c) {
    auto two = exact_buffer(2);
    two[0] = static_cast<unsigned char>(c);
    two[1] = 0;
    int32_t double_byte = -1;
    (void)tables->lookup_to_unicode(two.get(), &double_byte);
    require(double_byte == 0 || double_byte == 1);
    require(c != 0 || double_byte == 0);
    if (double_byte) {
      // Every second byte through the lookup; the conversions, which add
      // nothing that reads the image, on a sixteenth of them.
      for (uint32_t trail = 0; trail < 256; ++trail) {
        two[1] = static_cast<unsigned char>(trail);
        if (trail % 16 == c % 16) {
          check_to_unicode(tables, two.get(), 1);
        } else {
          int32_t again = -1;
          (void)tables->lookup_to_unicode(two.get(), &again);
          require(again == 1);
        }
      }
    } else {
      auto one = exact_buffer(1);
      one[0] = static_cast<unsigned char>(c);
      check_to_unicode(tables, one.get(), 0);
    }
  }
}

// A CompUnicode text in a buffer of exactly its length, converted with every
// capacity from 0 to one past the size it needs.
void text_to_cp(cp_tables* tables, const std::vector<uint16_t>& units) {
  std::vector<tarvo_wchar> text(units.begin(), units.end());
  text.push_back(0);
  const size_t length = compunicode_measure(text.data());
  auto source = exact_buffer(length + 1);
  compunicode_encode(text.data(), source.get());

  // What each character takes, from the lookups.
  std::vector<unsigned> widths;
  bool substituted = false;
  uint64_t total = 1;
  for (uint16_t unit : units) {
    const uint16_t value = tables->lookup_from_unicode(unit);
    substituted = substituted || value == CP_NO_MAPPING;
    widths.push_back(value != CP_NO_MAPPING && value >= 0x100 ? 2 : 1);
    total += widths.back();
  }

  int32_t flag = -1;
  const uint32_t size =
      compunicode_to_cp(tables, source.get(), nullptr, 0, SUBSTITUTE, &flag);
  require(size == total && flag == substituted);
  auto whole = exact_buffer(size);
  require(compunicode_to_cp(tables, source.get(), whole.get(), size, SUBSTITUTE,
                            &flag) == size);
  require(whole[size - 1] == 0);

  for (uint32_t capacity = 0; capacity <= size + 1; ++capacity) {
    auto out = exact_buffer(capacity + 1);
    memset(out.get(), 0xEE, capacity + 1);
    require(compunicode_to_cp(tables, source.get(), out.get(), capacity,
                              SUBSTITUTE, &flag) == size);
    // The characters that fit whole, then the terminator when it fits, and
    // nothing after them.
    uint32_t fits = 0;
    for (unsigned width : widths) {
      if (fits + width > capacity) break;
      fits += width;
    }
    require(memcmp(out.get(), whole.get(), fits) == 0);
    const uint32_t written = capacity >= size ? size : fits;
    if (capacity >= size) require(out[size - 1] == 0);
    for (uint32_t i = written; i <= capacity; ++i) require(out[i] == 0xEE);
  }
}

// Raw bytes as a CompUnicode text, which may be damaged: a continuation bit
// before the terminator, overlong units. Measuring and converting must stay
// inside it.
void raw_text_to_cp(cp_tables* tables, const uint8_t* data, size_t size) {
  std::vector<unsigned char> bytes;
  for (size_t i = 0; i < size && bytes.size() < 24; ++i) {
    if (data[i] != 0) bytes.push_back(data[i]);
  }
  auto source = exact_buffer(bytes.size() + 1);
  if (!bytes.empty()) memcpy(source.get(), bytes.data(), bytes.size());
  source[bytes.size()] = 0;
  int32_t flag = -1;
  const uint32_t need =
      compunicode_to_cp(tables, source.get(), nullptr, 0, SUBSTITUTE, &flag);
  require(need >= 1 && need <= 2 * bytes.size() + 1);
  auto out = exact_buffer(need);
  require(compunicode_to_cp(tables, source.get(), out.get(), need, SUBSTITUTE,
                            &flag) == need);
  require(out[need - 1] == 0);
}

// Code page bytes from the input through the whole-text conversion, in an
// exactly sized source and destination, against cp_to_wchar a character at
// a time (a lead byte at the very end has no second byte: one substitute).
template <typename WideChar>
void bulk_to_unicode(cp_tables* tables, const uint8_t* data, size_t size) {
  auto source = exact_buffer(size > 0 ? size : 1);
  if (size > 0) memcpy(source.get(), data, size);
  std::vector<WideChar> want;
  bool substituted = false;
  for (size_t i = 0; i < size;) {
    int32_t double_byte = 0;
    unsigned char pair[2] = {source[i], 0};
    (void)tables->lookup_to_unicode(pair, &double_byte);
    WideChar c = 0;
    int32_t flag = 0;
    if (double_byte && i + 1 == size) {
      c = static_cast<WideChar>('?');
      flag = 1;
      i += 1;
    } else {
      i += static_cast<size_t>(cp_to_wchar<WideChar>(
          tables, source.get() + i, &c, static_cast<WideChar>('?'), &flag));
    }
    want.push_back(c);
    substituted = substituted || flag != 0;
  }
  int32_t flag = -1;
  const size_t need = cp_text_to_wchar<WideChar>(
      tables, source.get(), size, nullptr, 0, static_cast<WideChar>('?'),
      &flag);
  require(need == want.size() + 1 && flag == substituted);
  std::unique_ptr<WideChar[]> out(new WideChar[need]);
  require(cp_text_to_wchar<WideChar>(tables, source.get(), size, out.get(),
                                     need, static_cast<WideChar>('?'),
                                     &flag) == need);
  require(out[need - 1] == 0 &&
          std::equal(want.begin(), want.end(), out.get()));
  // One short: every character, no terminator.
  std::unique_ptr<WideChar[]> short_out(new WideChar[need - 1 + 1]);
  require(cp_text_to_wchar<WideChar>(tables, source.get(), size,
                                     short_out.get(), need - 1,
                                     static_cast<WideChar>('?'),
                                     &flag) == need);
  require(std::equal(want.begin(), want.end(), short_out.get()));
}

// Wide characters through the whole-text conversion to code page bytes,
// against wchar_to_cp a character at a time.
template <typename WideChar>
void bulk_from_unicode(cp_tables* tables, const std::vector<uint16_t>& units) {
  std::vector<WideChar> text(units.begin(), units.end());
  std::string want;
  bool substituted = false;
  for (WideChar c : text) {
    unsigned char bytes[2];
    int32_t flag = 0;
    const int n = wchar_to_cp<WideChar>(tables, c, bytes, SUBSTITUTE, &flag);
    want.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    substituted = substituted || flag != 0;
  }
  int32_t flag = -1;
  const size_t need = wchar_text_to_cp<WideChar>(
      tables, text.data(), text.size(), nullptr, 0, SUBSTITUTE, &flag);
  require(need == want.size() + 1 && flag == substituted);
  auto out = exact_buffer(need);
  require(wchar_text_to_cp<WideChar>(tables, text.data(), text.size(),
                                     out.get(), need, SUBSTITUTE,
                                     &flag) == need);
  require(out[need - 1] == 0 && memcmp(out.get(), want.data(), want.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (folder().path().empty()) abort();
  require(folder().write_bytes(
              CODE_PAGE,
              std::string(reinterpret_cast<const char*>(data), size)) == 1);
  cp_tables tables(CODE_PAGE);
  if (!tables.load()) return 0;
  require(tables.loaded() && tables.to_unicode_count() <= 256 &&
          tables.from_unicode_count() <= 256);

  from_unicode(&tables);
  to_unicode(&tables);

  // Characters of every width and none, then a few from the input itself.
  std::vector<uint16_t> units = {0x0041, 0x00E9, 0x4E2D, 0x3042,
                                 0x20AC, 0xFFFF, 0x007F, 0x0080};
  for (size_t i = 80; i + 1 < size && units.size() < 16; i += 2) {
    const uint16_t unit = static_cast<uint16_t>(data[i] | data[i + 1] << 8);
    if (unit != 0) units.push_back(unit);
  }
  text_to_cp(&tables, units);
  text_to_cp(&tables, {});
  bulk_from_unicode<char16_t>(&tables, units);
  bulk_from_unicode<wchar_t>(&tables, units);
  // Up to 64 bytes of the input's tail as code page text.
  const size_t tail = size < 64 ? size : 64;
  bulk_to_unicode<char16_t>(&tables, data + size - tail, tail);
  bulk_to_unicode<wchar_t>(&tables, data + size - tail, tail);
  raw_text_to_cp(&tables, data + (size > 80 ? 80 : 0),
                 size > 80 ? size - 80 : size);
  return 0;
}
