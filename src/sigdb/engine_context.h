// EngineContext: one loaded signature file.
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
  zurin::sigdb::LongNameEntry* string1;
  uint32_t string1_count;
  zurin::sigdb::LongNameEntry* string3;
  uint32_t string3_count;
  zurin::sigdb::NamedEntry* string4;
  uint32_t string4_count;
  zurin::sigdb::IdDigestEntry* version_digests;
  uint32_t version_digest_count;
  zurin::sigdb::LongNameEntry* string2;
  uint32_t string2_count;
  zurin::sigdb::KeyEntry* version_keys;
  uint32_t version_key_count;
  zurin::sigdb::VersionRule* version_rules;
  uint32_t version_rule_count;
};

namespace zurin::sigdb {

using EngineContext = zurin_db;

// A zeroed context from the C allocator, or null.
EngineContext* engine_context_create();
// Frees every table and record of the context, then the context. Null is
// allowed.
void engine_context_release(EngineContext* context);

}  // namespace zurin::sigdb
