// The model's tables by record type, and the conversions between a table's
// stored entries and its rows, so that the reader and the writer of files
// take every table from the record table of sigdb/format.h.
//
// The two records of bytes (group membership, trusted-vendor version) have
// no rows of entries: their readers and writers are their own.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "produce/entry_encoding.h"
#include "produce/signature_model.h"
#include "sigdb/format.h"
#include "toolkit/display_text.h"

namespace zurin::produce {

template <typename M>
concept Model = std::same_as<std::remove_const_t<M>, SignatureModel>;

// The rows of the table of record type `Type`.
template <uint16_t Type, Model M>
constexpr auto& rows_of(M& m) {
  using namespace sigdb;
  if constexpr (Type == RECORD_CATEGORIES)
    return m.categories;
  else if constexpr (Type == RECORD_GROUPS)
    return m.groups;
  else if constexpr (Type == RECORD_VENDORS)
    return m.vendors;
  else if constexpr (Type == RECORD_APPS)
    return m.apps;
  else if constexpr (Type == RECORD_APP_DIGESTS)
    return m.app_digests;
  else if constexpr (Type == RECORD_TRUSTED_VENDORS)
    return m.trusted_vendors;
  else if constexpr (Type == RECORD_TRUSTED_SUBJECTS)
    return m.trusted_subjects;
  else if constexpr (Type == RECORD_VERSIONINFO_STRING1)
    return m.products;
  else if constexpr (Type == RECORD_VERSIONINFO_STRING2)
    return m.companies;
  else if constexpr (Type == RECORD_VERSIONINFO_STRING3)
    return m.file_names;
  else if constexpr (Type == RECORD_VERSIONINFO_STRING4)
    return m.file_versions;
  else if constexpr (Type == RECORD_VERSIONINFO_DIGESTS)
    return m.version_digests;
  else if constexpr (Type == RECORD_VERSIONINFO_KEYS)
    return m.version_keys;
  else {
    static_assert(Type == RECORD_VERSIONINFO_RULES, "a record type without rows");
    return m.rules;
  }
}

// True for the records whose model is a table of rows: those with entries.
template <uint16_t Type>
inline constexpr bool kHasRows = sigdb::kind_of<Type>.counted;

// The row of a stored entry, found at `origin`.
inline NamedRow row_of(const sigdb::NamedEntry& e, uint64_t origin) {
  return {e.id, field_text(e.name), origin};
}
inline NamedRow row_of(const sigdb::LongNameEntry& e, uint64_t origin) {
  return {e.id, field_text(e.text), origin};
}
inline AppRow row_of(const sigdb::AppEntry& e, uint64_t origin) {
  return {e.id, field_text(e.name), e.category, e.vendor, origin};
}
// Both digest entries, digest then id or id then digest.
template <typename Entry>
requires std::same_as<Entry, sigdb::DigestEntry> || std::same_as<Entry, sigdb::IdDigestEntry>
inline DigestRow row_of(const Entry& e, uint64_t origin) {
  DigestRow row;
  std::memcpy(row.digest.data(), e.digest, sigdb::kDigestSize);
  row.id = e.id;
  row.origin = origin;
  return row;
}
inline KeyRow row_of(const sigdb::KeyEntry& e, uint64_t origin) {
  KeyRow row;
  row.id = e.id;
  std::memcpy(row.key.data(), e.key, sigdb::kKeySize);
  row.origin = origin;
  return row;
}
inline RuleRow row_of(const sigdb::VersionRule& e, uint64_t origin) { return {e, origin}; }

// Appends a row as its stored entry.
template <typename Entry, typename Row>
void append_row(Bytes& out, const Row& r) {
  using namespace sigdb;
  if constexpr (std::is_same_v<Entry, NamedEntry>) {
    append_named_entry(out, r.id, r.name);
  } else if constexpr (std::is_same_v<Entry, LongNameEntry>) {
    append_long_name_entry(out, r.id, r.name);
  } else if constexpr (std::is_same_v<Entry, AppEntry>) {
    append_app_entry(out, r.id, r.name, r.category, r.vendor);
  } else if constexpr (std::is_same_v<Entry, DigestEntry>) {
    append_digest_entry(out, r.digest, r.id);
  } else if constexpr (std::is_same_v<Entry, IdDigestEntry>) {
    append_id_digest_entry(out, r.id, r.digest);
  } else if constexpr (std::is_same_v<Entry, KeyEntry>) {
    append_key_entry(out, r.id, r.key);
  } else {
    static_assert(std::is_same_v<Entry, VersionRule>, "an entry type without rows");
    append_version_rule(out, r.rule);
  }
}

// Every table of rows is of the row type its entries read into.
static_assert([] {
  bool all = true;
  sigdb::for_each_record([&]<std::size_t I>() {
    constexpr uint16_t type = sigdb::kRecordKinds[I].type;
    if constexpr (kHasRows<type>) {
      using Rows =
          std::remove_reference_t<decltype(rows_of<type>(std::declval<SignatureModel&>()))>;
      all = all && std::is_same_v<typename Rows::value_type,
                                  decltype(row_of(std::declval<sigdb::RecordEntry<I>>(), 0))>;
    }
  });
  return all;
}());

}  // namespace zurin::produce
