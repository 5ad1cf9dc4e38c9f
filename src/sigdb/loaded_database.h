// LoadedDatabase: one loaded signature file.
//
// The loader fills a zeroed context; from the end of a successful load until
// its release nothing changes it, so queries read it without a lock. Every
// table is a payload read from the file and used in place; a table whose
// record the file lacks has a null pointer and a count of 0. The two records
// without a count keep their byte length instead, which bounds every read of
// them; a present record of 0 bytes has a non-null pointer and length 0.
//
// The context is the object behind the public handle, so the public opaque
// type is this struct.
#pragma once

#include <cstdint>
#include <type_traits>

#include "sigdb/format.h"
#include "zurin.h"

struct zurin_db {
  uint32_t category_count;
  zurin::sigdb::NamedEntry* categories;
  uint32_t group_count;
  zurin::sigdb::NamedEntry* groups;
  uint8_t* group_membership;  // group entries, see format.h
  uint32_t group_membership_length;
  uint32_t vendor_count;
  zurin::sigdb::NamedEntry* vendors;
  uint32_t app_count;
  zurin::sigdb::AppEntry* apps;
  uint32_t app_digest_count;
  zurin::sigdb::DigestEntry* app_digests;
  uint8_t* trusted_vendor_version;  // a version word, then bytes not read
  uint32_t trusted_vendor_version_length;
  zurin::sigdb::NamedEntry* trusted_vendors;
  uint32_t trusted_vendor_count;
  zurin::sigdb::DigestEntry* trusted_subjects;
  uint32_t trusted_subject_count;
  zurin::sigdb::LongNameEntry* products;
  uint32_t product_count;
  zurin::sigdb::LongNameEntry* file_names;
  uint32_t file_name_count;
  zurin::sigdb::NamedEntry* file_versions;
  uint32_t file_version_count;
  zurin::sigdb::IdDigestEntry* version_digests;
  uint32_t version_digest_count;
  zurin::sigdb::LongNameEntry* companies;
  uint32_t company_count;
  zurin::sigdb::KeyEntry* version_keys;
  uint32_t version_key_count;
  zurin::sigdb::VersionRule* version_rules;
  uint32_t version_rule_count;
};

namespace zurin::sigdb {

using LoadedDatabase = zurin_db;

// Where a record type's payload goes: its entry pointer and its count (for
// the two records of bytes, the length).
template <typename Entry>
struct DatabaseField {
  Entry* LoadedDatabase::*entries;
  uint32_t LoadedDatabase::*count;
};

template <uint16_t Type>
constexpr auto database_field() {
  using C = LoadedDatabase;
  if constexpr (Type == RECORD_CATEGORIES) {
    return DatabaseField<NamedEntry>{&C::categories, &C::category_count};
  } else if constexpr (Type == RECORD_GROUPS) {
    return DatabaseField<NamedEntry>{&C::groups, &C::group_count};
  } else if constexpr (Type == RECORD_GROUP_MEMBERSHIP) {
    return DatabaseField<uint8_t>{&C::group_membership, &C::group_membership_length};
  } else if constexpr (Type == RECORD_VENDORS) {
    return DatabaseField<NamedEntry>{&C::vendors, &C::vendor_count};
  } else if constexpr (Type == RECORD_APPS) {
    return DatabaseField<AppEntry>{&C::apps, &C::app_count};
  } else if constexpr (Type == RECORD_APP_DIGESTS) {
    return DatabaseField<DigestEntry>{&C::app_digests, &C::app_digest_count};
  } else if constexpr (Type == RECORD_TRUSTED_VENDORS) {
    return DatabaseField<NamedEntry>{&C::trusted_vendors, &C::trusted_vendor_count};
  } else if constexpr (Type == RECORD_TRUSTED_SUBJECTS) {
    return DatabaseField<DigestEntry>{&C::trusted_subjects, &C::trusted_subject_count};
  } else if constexpr (Type == RECORD_VERSIONINFO_STRING1) {
    return DatabaseField<LongNameEntry>{&C::products, &C::product_count};
  } else if constexpr (Type == RECORD_VERSIONINFO_STRING3) {
    return DatabaseField<LongNameEntry>{&C::file_names, &C::file_name_count};
  } else if constexpr (Type == RECORD_VERSIONINFO_STRING4) {
    return DatabaseField<NamedEntry>{&C::file_versions, &C::file_version_count};
  } else if constexpr (Type == RECORD_VERSIONINFO_DIGESTS) {
    return DatabaseField<IdDigestEntry>{&C::version_digests, &C::version_digest_count};
  } else if constexpr (Type == RECORD_VERSIONINFO_STRING2) {
    return DatabaseField<LongNameEntry>{&C::companies, &C::company_count};
  } else if constexpr (Type == RECORD_VERSIONINFO_KEYS) {
    return DatabaseField<KeyEntry>{&C::version_keys, &C::version_key_count};
  } else if constexpr (Type == RECORD_VERSIONINFO_RULES) {
    return DatabaseField<VersionRule>{&C::version_rules, &C::version_rule_count};
  } else {
    static_assert(Type == RECORD_TRUSTED_VENDOR_VERSION, "a record type the context does not hold");
    return DatabaseField<uint8_t>{&C::trusted_vendor_version, &C::trusted_vendor_version_length};
  }
}

// Every record of the format has its field, of the table's entry type.
static_assert([] {
  bool all = true;
  for_each_record([&]<std::size_t I>() {
    all = all && std::is_same_v<decltype(database_field<kRecordKinds[I].type>()),
                                DatabaseField<RecordEntry<I>>>;
  });
  return all;
}());

// A zeroed context from the C allocator, or null.
LoadedDatabase* loaded_database_create();
// Frees every table and record of the context, then the context. Null is
// allowed.
void loaded_database_release(LoadedDatabase* context);

}  // namespace zurin::sigdb
