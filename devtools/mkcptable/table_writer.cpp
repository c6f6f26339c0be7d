#include "devtools/mkcptable/table_writer.h"

#include <stdio.h>
#include <string.h>

#include "common/byte_order/little_endian.h"

namespace {

constexpr uint32_t HEADER_BYTES = 80;

struct range_plan {
  unsigned low = 0;
  unsigned high = 0;
  bool run = false;
  unsigned cost = 0;  // entries the range stores
};

// A run needs at least two low bytes, every one of them mapped, to values
// that climb by one.
bool is_run(const uint16_t* entries, unsigned low, unsigned high) {
  if (high <= low) return false;
  for (unsigned x = low; x <= high; ++x) {
    if (entries[x] == MKCP_NO_MAPPING) return false;
    if (entries[x] != static_cast<uint16_t>(entries[low] + (x - low))) {
      return false;
    }
  }
  return true;
}

range_plan plan_range(const uint16_t* entries, unsigned low, unsigned high) {
  range_plan plan;
  plan.low = low;
  plan.high = high;
  plan.run = is_run(entries, low, high);
  plan.cost = plan.run ? 1 : high - low + 1;
  return plan;
}

void put_u16(std::vector<unsigned char>* out, uint16_t value) {
  unsigned char bytes[2];
  store_le16(bytes, value);
  out->insert(out->end(), bytes, bytes + 2);
}

void put_u32_at(std::vector<unsigned char>* out, size_t offset,
                uint32_t value) {
  store_le32(out->data() + offset, value);
}

// The two bytes that announce a range: low..high for a listed range,
// high..low for a run.
void put_bounds(std::vector<unsigned char>* out, const range_plan& plan) {
  out->push_back(static_cast<unsigned char>(plan.run ? plan.high : plan.low));
  out->push_back(static_cast<unsigned char>(plan.run ? plan.low : plan.high));
}

void put_entries(std::vector<unsigned char>* out, const uint16_t* entries,
                 const range_plan& plan) {
  if (plan.run) {
    put_u16(out, entries[plan.low]);
    return;
  }
  for (unsigned x = plan.low; x <= plan.high; ++x) put_u16(out, entries[x]);
}

bool any_mapped(const uint16_t* entries) {
  for (unsigned x = 0; x < 256; ++x) {
    if (entries[x] != MKCP_NO_MAPPING) return true;
  }
  return false;
}

void set_bit(std::vector<unsigned char>* out, size_t bitmap_offset,
             unsigned index) {
  // Bit i is bit (i mod 32) of little-endian word (i div 32).
  (*out)[bitmap_offset + 4 * (index / 32) + (index % 32) / 8] |=
      static_cast<unsigned char>(1u << (index % 8));
}

}  // namespace

void append_block(const uint16_t* entries, std::vector<unsigned char>* out) {
  unsigned mapped[256];
  unsigned count = 0;
  for (unsigned x = 0; x < 256; ++x) {
    if (entries[x] != MKCP_NO_MAPPING) mapped[count++] = x;
  }
  if (count == 0) {
    // One listed entry holding 0xFFFF: the index has a block (it is a lead
    // byte) but no character under it.
    const unsigned char empty[6] = {0, 0, 0, 0, 0xFF, 0xFF};
    out->insert(out->end(), empty, empty + sizeof empty);
    return;
  }

  const unsigned first_mapped = mapped[0];
  const unsigned last_mapped = mapped[count - 1];
  range_plan best_first = plan_range(entries, first_mapped, last_mapped);
  range_plan best_second;
  bool two = false;
  unsigned best_cost = best_first.cost;

  // Two ranges, split between neighbouring mapped low bytes. The first range
  // always lies below the second, so the second starts above low byte 0 and
  // its b2 is never 0 (which would mean "no second range").
  for (unsigned k = 0; k + 1 < count; ++k) {
    const range_plan lower = plan_range(entries, first_mapped, mapped[k]);
    const range_plan upper = plan_range(entries, mapped[k + 1], last_mapped);
    if (lower.cost + upper.cost < best_cost) {
      best_cost = lower.cost + upper.cost;
      best_first = lower;
      best_second = upper;
      two = true;
    }
  }

  put_bounds(out, best_first);
  if (two) {
    put_bounds(out, best_second);
  } else {
    out->push_back(0);
    out->push_back(0);
  }
  put_entries(out, entries, best_first);
  if (two) put_entries(out, entries, best_second);
}

int build_table(const code_page_map& map, std::vector<unsigned char>* out,
                char* error, size_t cap) {
  if (!map_check(map, error, cap)) return 0;
  out->assign(HEADER_BYTES, 0);

  uint16_t entries[256];
  // To-Unicode map: block 0 for the single bytes, then one per lead byte.
  for (unsigned index = 0; index < 256; ++index) {
    if (index == 0) {
      memcpy(entries, map.to_unicode.data(), sizeof entries);
      if (!any_mapped(entries)) continue;
    } else {
      if (!map.lead[index]) continue;
      memcpy(entries, map.to_unicode.data() + index * 256, sizeof entries);
    }
    set_bit(out, 16, index);
    append_block(entries, out);
  }
  const size_t from_unicode_offset = out->size();
  for (unsigned index = 0; index < 256; ++index) {
    memcpy(entries, map.from_unicode.data() + index * 256, sizeof entries);
    if (!any_mapped(entries)) continue;
    set_bit(out, 48, index);
    append_block(entries, out);
  }

  if (out->size() > MKCP_TABLE_MAX) {
    snprintf(error, cap,
             "the table would be %zu bytes, more than the %u a "
             "table may have",
             out->size(), static_cast<unsigned>(MKCP_TABLE_MAX));
    return 0;
  }
  put_u32_at(out, 0, static_cast<uint32_t>(out->size()));
  put_u32_at(out, 4, 0);  // reserved
  put_u32_at(out, 8, HEADER_BYTES);
  put_u32_at(out, 12, static_cast<uint32_t>(from_unicode_offset));
  return 1;
}
