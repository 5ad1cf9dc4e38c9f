// The walk of the group-membership record (type 12).
//
// The record is group entries back to back, each {u32 group id, u32 k,
// u32 category[k]}, 8 + 4k bytes, with no count of its own: the walk takes at
// most as many entries as the group table has. A hostile record may claim any
// k, hold fewer entries than groups, or end inside an entry; the walk stops
// at the first entry whose two leading fields or whose k ids would reach past
// the record's end, and never reads a byte outside the record.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zurin::query {

// The group id of the first entry, in record order, that lists `category_id`
// among its ids, looking at no more than `max_entries` entries; nullopt when
// the walk ends or stops without one. Group ids are handed out as the record
// holds them, whether or not the group table knows them.
std::optional<uint32_t> find_group_of(std::span<const uint8_t> record, uint32_t max_entries,
                                      uint32_t category_id);

}  // namespace zurin::query
