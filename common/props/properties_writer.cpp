// The properties text writer: store to a file or to memory. Keys are written
// as they are, values escaped; the separator is always "=".
#include <stdint.h>

#include "common/props/prop_stream.h"
#include "common/props/properties.h"
#include "common/props/properties_internal.h"

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

template <typename WideChar, typename Stream>
void put_raw(Stream* out, const WideChar* text) {
  for (; *text != 0; ++text) out->put(static_cast<int32_t>(*text));
}

template <typename WideChar, typename Stream>
void put_escaped(Stream* out, const WideChar* text) {
  // The parser skips blanks after the separator, so a value that begins
  // with a space would lose it on the way back; that one space is escaped.
  if (*text == ' ') {
    out->put('\\');
    out->put(' ');
    ++text;
  }
  for (; *text != 0; ++text) {
    const uint32_t unit = static_cast<uint32_t>(*text);
    switch (unit) {
      case '\t':
        out->put('\\');
        out->put('t');
        break;
      case '\n':
        out->put('\\');
        out->put('n');
        break;
      case '\r':
        out->put('\\');
        out->put('r');
        break;
      case '\\':
        out->put('\\');
        out->put('\\');
        break;
      default:
        if (unit >= 0x20 && unit <= 0x7E) {
          out->put(static_cast<int32_t>(unit));
        } else {
          // The low 16 bits, most significant digit first.
          out->put('\\');
          out->put('u');
          for (int shift = 12; shift >= 0; shift -= 4) {
            out->put(HEX_DIGITS[(unit >> shift) & 0xF]);
          }
        }
        break;
    }
  }
}

template <typename WideChar, typename Stream>
void put_header(Stream* out, const WideChar* header) {
  if (header == nullptr) return;
  out->put('#');
  put_raw(out, header);
  out->put('\n');
}

template <typename WideChar, typename Stream>
void put_entry(Stream* out, const WideChar* key, const WideChar* value) {
  put_raw(out, key);
  out->put('=');
  put_escaped(out, value);
  out->put('\n');
}

// The header, then every entry in visit order.
template <typename Node, typename WideChar, typename Stream>
void write_table(Stream* out, Node* const* buckets, const WideChar* header) {
  put_header(out, header);
  for (int i = 0; i < props_internal::BUCKET_COUNT; ++i) {
    for (const Node* node = buckets[i]; node != nullptr; node = node->next) {
      put_entry(out, node->key, node->value);
    }
  }
}

}  // namespace

template <typename WideChar>
int Properties<WideChar>::store(FILE* file, const WideChar* header) const {
  file_prop_stream out(file);
  write_table(&out, buckets_, header);
  return 1;
}

template <typename WideChar>
int Properties<WideChar>::store(unsigned char* buffer, int32_t size,
                                const WideChar* header) const {
  buf_prop_stream out(buffer, size);
  write_table(&out, buckets_, header);
  return 1;
}

template int Properties<char16_t>::store(FILE*, const char16_t*) const;
template int Properties<char16_t>::store(unsigned char*, int32_t,
                                         const char16_t*) const;
template int Properties<wchar_t>::store(FILE*, const wchar_t*) const;
template int Properties<wchar_t>::store(unsigned char*, int32_t,
                                        const wchar_t*) const;
