/*
 * Builds table entries as structs and appends their bytes to a payload. Each fixed-size function
 * starts from a zeroed entry, fills its fields and hands it to append_entry(), except that a
 * version rule is passed on as it is. Group entries vary in length, so they are written word by
 * word instead.
 */
#include "produce/entry_encoding.h"

#include <algorithm>
#include <cstring>

namespace zurin::produce {
namespace {

using namespace zurin::sigdb;

// Copies the struct's memory as it lies, so the order, width and padding of an entry's fields are
// the file format itself.
template <typename Entry>
void append_entry(Bytes& out, const Entry& entry) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&entry);
  out.insert(out.end(), bytes, bytes + sizeof entry);
}

// Copies at most N characters and leaves the rest of the field alone. The zero bytes after a short
// name come from the caller's `{}` initializer.
template <std::size_t N>
void fill_field(char (&field)[N], std::string_view text) {
  std::memcpy(field, text.data(), std::min(text.size(), N));
}

}  // namespace

void append_named_entry(Bytes& out, uint32_t id, std::string_view name) {
  NamedEntry e{};
  e.id = id;
  fill_field(e.name, name);
  append_entry(out, e);
}

void append_long_name_entry(Bytes& out, uint32_t id, std::string_view text) {
  LongNameEntry e{};
  e.id = id;
  fill_field(e.text, text);
  append_entry(out, e);
}

void append_app_entry(Bytes& out, uint32_t id, std::string_view name, uint32_t category,
                      uint32_t vendor) {
  AppEntry e{};
  e.id = id;
  fill_field(e.name, name);
  e.category = category;
  e.vendor = vendor;
  append_entry(out, e);
}

void append_digest_entry(Bytes& out, const Digest& digest, uint32_t id) {
  DigestEntry e{};
  std::memcpy(e.digest, digest.data(), kDigestSize);
  e.id = id;
  append_entry(out, e);
}

void append_id_digest_entry(Bytes& out, uint32_t id, const Digest& digest) {
  IdDigestEntry e{};
  e.id = id;
  std::memcpy(e.digest, digest.data(), kDigestSize);
  append_entry(out, e);
}

void append_key_entry(Bytes& out, uint32_t id, std::span<const uint8_t> key) {
  KeyEntry e{};
  e.id = id;
  std::memcpy(e.key, key.data(), std::min(key.size(), kKeySize));
  append_entry(out, e);
}

void append_version_rule(Bytes& out, const VersionRule& rule) { append_entry(out, rule); }

// The count goes ahead of the ids: three categories take 4 + 4 + 12 = 20 bytes, an empty list 8.
void append_group_entry(Bytes& out, uint32_t group_id, std::span<const uint32_t> categories) {
  append_u32(out, group_id);
  append_u32(out, static_cast<uint32_t>(categories.size()));
  for (uint32_t c : categories) append_u32(out, c);
}

}  // namespace zurin::produce
