// The catalogue tables of a loaded context, seen as spans of entries, and the
// lookup by id that every by-id query shares.
//
// A table whose record the file lacks has a null pointer and a count of 0,
// which is an empty span; nothing here needs to tell the two apart.
#pragma once

#include <cstdint>
#include <span>

#include "sigdb/loaded_database.h"

namespace zurin::query {

using sigdb::AppEntry;
using sigdb::LoadedDatabase;
using sigdb::NamedEntry;

// Which table of the context: its entry pointer and its count, as members.
template <typename Entry>
using TableField = sigdb::DatabaseField<Entry>;

inline constexpr auto kCategoryTable = sigdb::database_field<sigdb::RECORD_CATEGORIES>();
inline constexpr auto kGroupTable = sigdb::database_field<sigdb::RECORD_GROUPS>();
inline constexpr auto kVendorTable = sigdb::database_field<sigdb::RECORD_VENDORS>();
inline constexpr auto kTrustedVendorTable = sigdb::database_field<sigdb::RECORD_TRUSTED_VENDORS>();
inline constexpr auto kAppTable = sigdb::database_field<sigdb::RECORD_APPS>();

template <typename Entry>
std::span<const Entry> table(const LoadedDatabase& context, TableField<Entry> field) {
  return {context.*field.entries, context.*field.count};
}

// The first entry in file order whose id is `id`, or null. Ids are not
// ordered and may repeat: the earlier entry answers.
template <typename Entry>
const Entry* find_by_id(std::span<const Entry> entries, uint32_t id) {
  for (const Entry& entry : entries) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

}  // namespace zurin::query
