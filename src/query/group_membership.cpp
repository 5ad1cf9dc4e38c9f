#include "query/group_membership.h"

#include "common/byte_order.h"
#include "sigdb/format.h"

namespace zurin::query {

std::optional<uint32_t> find_group_of(std::span<const uint8_t> record, uint32_t max_entries,
                                      uint32_t category_id) {
  // Offsets and lengths are 64-bit: 4k reaches 2^34 - 4 for k = 2^32 - 1,
  // which a 32-bit sum would wrap into a small, plausible entry length.
  const uint64_t end = record.size();
  uint64_t offset = 0;
  for (uint32_t taken = 0; taken < max_entries; ++taken) {
    if (end - offset < sigdb::kGroupEntryFixedSize) return std::nullopt;
    const uint8_t* entry = record.data() + offset;
    const uint32_t group_id = load_u32(entry);
    const uint32_t count = load_u32(entry + 4);
    offset += sigdb::kGroupEntryFixedSize;

    const uint64_t ids_length = uint64_t{count} * sizeof(uint32_t);
    if (ids_length > end - offset) return std::nullopt;
    const uint8_t* ids = record.data() + offset;
    for (uint64_t at = 0; at < ids_length; at += sizeof(uint32_t)) {
      if (load_u32(ids + at) == category_id) return group_id;
    }
    offset += ids_length;
  }
  return std::nullopt;
}

}  // namespace zurin::query
