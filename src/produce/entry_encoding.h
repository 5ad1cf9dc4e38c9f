// The stored layout of every table entry and of a group entry, appended to a
// payload. A name or text longer than its field is cut to the field; one of
// exactly the field's width fills it with no terminator (the model checks
// flag such names, and test builders make them on purpose).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "sigdb/format.h"
#include "toolkit/bytes.h"

namespace zurin::produce {

// Categories, groups, vendors, trusted vendors, string-4: 68 bytes.
void append_named_entry(Bytes& out, uint32_t id, std::string_view name);
// String-1, string-2, string-3: 132 bytes.
void append_long_name_entry(Bytes& out, uint32_t id, std::string_view text);
// Applications: 140 bytes.
void append_app_entry(Bytes& out, uint32_t id, std::string_view name, uint32_t category,
                      uint32_t vendor);
// Application digests and trusted subjects: digest, then id; 20 bytes.
void append_digest_entry(Bytes& out, const Digest& digest, uint32_t id);
// Version digests: id, then digest; 20 bytes.
void append_id_digest_entry(Bytes& out, uint32_t id, const Digest& digest);
// Version keys: id and up to 20 key bytes, zero-filled; 24 bytes.
void append_key_entry(Bytes& out, uint32_t id, std::span<const uint8_t> key);
// Version rules: seven u32 fields; 28 bytes.
void append_version_rule(Bytes& out, const sigdb::VersionRule& rule);
// Group-membership record: {group id, k, k category ids}, 8 + 4k bytes.
void append_group_entry(Bytes& out, uint32_t group_id, std::span<const uint32_t> categories);

}  // namespace zurin::produce
