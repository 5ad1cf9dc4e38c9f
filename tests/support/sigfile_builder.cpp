#include "support/sigfile_builder.h"

#include <algorithm>
#include <stdexcept>

namespace zurin::test {
namespace {

constexpr uint16_t kCategories = 10, kGroups = 11, kMembership = 12, kVendors = 13,
                   kApps = 14, kAppDigests = 15, kTrustedVendors = 16, kTrustedSubjects = 17,
                   kString1 = 19, kString3 = 20, kString4 = 21, kVersionDigests = 22,
                   kString2 = 23, kVersionKeys = 24, kVersionRules = 25,
                   kTrustedVendorVersion = 26, kMarker = 0x8000, kEnd = 0xFFFF;

template <typename Row, typename Encode>
Bytes table(const std::vector<Row>& rows, Encode encode) {
  Bytes out;
  for (const Row& r : rows) append(out, encode(r));
  return out;
}

Bytes named_table(const std::vector<Named>& rows) {
  return table(rows, [](const Named& r) { return named_entry(r.id, r.name); });
}

Bytes long_name_table(const std::vector<Named>& rows) {
  return table(rows, [](const Named& r) { return long_name_entry(r.id, r.name); });
}

}  // namespace

Bytes named_entry(uint32_t id, std::string_view name) {
  Bytes out;
  put_u32(out, id);
  put_field(out, name, 64);
  return out;
}

Bytes app_entry(const App& app) {
  Bytes out;
  put_u32(out, app.id);
  put_field(out, app.name, 128);
  put_u32(out, app.attribute1);
  put_u32(out, app.attribute2);
  return out;
}

Bytes long_name_entry(uint32_t id, std::string_view text) {
  Bytes out;
  put_u32(out, id);
  put_field(out, text, 128);
  return out;
}

Bytes digest_entry(const DigestId& e) {
  Bytes out;
  put_bytes(out, e.digest.data(), e.digest.size());
  put_u32(out, e.id);
  return out;
}

Bytes id_digest_entry(const IdDigest& e) {
  Bytes out;
  put_u32(out, e.id);
  put_bytes(out, e.digest.data(), e.digest.size());
  return out;
}

Bytes key_entry(const Key& e) {
  if (e.key.size() > 20) throw std::invalid_argument("key longer than 20 bytes");
  Bytes out;
  put_u32(out, e.id);
  append(out, e.key);
  out.insert(out.end(), 20 - e.key.size(), 0);
  return out;
}

Bytes version_rule(const Rule& r) {
  Bytes out;
  for (uint32_t v : {r.app_id, r.string1_id, r.string3_id, r.string4_id, r.digest_id,
                     r.string2_id, r.key_id}) {
    put_u32(out, v);
  }
  return out;
}

Bytes group_entry(const GroupMembers& g) {
  Bytes out;
  put_u32(out, g.group_id);
  put_u32(out, static_cast<uint32_t>(g.categories.size()));
  for (uint32_t c : g.categories) put_u32(out, c);
  return out;
}

Digest digest_of(uint8_t first, uint8_t fill) {
  Digest d;
  d.fill(fill);
  d[0] = first;
  return d;
}

SigFileBuilder& SigFileBuilder::version(uint32_t word) {
  version_ = word;
  return *this;
}

SigFileBuilder& SigFileBuilder::base_version(uint32_t word) {
  base_version_ = word;
  return *this;
}

SigFileBuilder& SigFileBuilder::magic(std::string_view four) {
  if (four.size() != 4) throw std::invalid_argument("a magic is four bytes");
  std::copy(four.begin(), four.end(), magic_);
  return *this;
}

SigFileBuilder& SigFileBuilder::record(uint16_t type, const Bytes& payload) {
  return record_claiming(type, static_cast<uint32_t>(payload.size()), payload);
}

SigFileBuilder& SigFileBuilder::record_claiming(uint16_t type, uint32_t size_field,
                                                const Bytes& payload) {
  put_u16(stream_, type);
  put_u32(stream_, size_field);
  append(stream_, payload);
  return *this;
}

SigFileBuilder& SigFileBuilder::marker(uint32_t size_field) {
  return record_claiming(kMarker, size_field, {});
}

SigFileBuilder& SigFileBuilder::end(uint32_t size_field) {
  end_placed_ = true;
  return record_claiming(kEnd, size_field, {});
}

SigFileBuilder& SigFileBuilder::no_end() {
  omit_end_ = true;
  return *this;
}

SigFileBuilder& SigFileBuilder::raw(const Bytes& bytes) {
  append(stream_, bytes);
  return *this;
}

SigFileBuilder& SigFileBuilder::categories(const std::vector<Named>& rows) {
  return record(kCategories, named_table(rows));
}
SigFileBuilder& SigFileBuilder::groups(const std::vector<Named>& rows) {
  return record(kGroups, named_table(rows));
}
SigFileBuilder& SigFileBuilder::vendors(const std::vector<Named>& rows) {
  return record(kVendors, named_table(rows));
}
SigFileBuilder& SigFileBuilder::trusted_vendors(const std::vector<Named>& rows) {
  return record(kTrustedVendors, named_table(rows));
}
SigFileBuilder& SigFileBuilder::apps(const std::vector<App>& rows) {
  return record(kApps, table(rows, app_entry));
}
SigFileBuilder& SigFileBuilder::app_digests(const std::vector<DigestId>& rows) {
  return record(kAppDigests, table(rows, digest_entry));
}
SigFileBuilder& SigFileBuilder::trusted_subjects(const std::vector<DigestId>& rows) {
  return record(kTrustedSubjects, table(rows, digest_entry));
}
SigFileBuilder& SigFileBuilder::string1(const std::vector<Named>& rows) {
  return record(kString1, long_name_table(rows));
}
SigFileBuilder& SigFileBuilder::string2(const std::vector<Named>& rows) {
  return record(kString2, long_name_table(rows));
}
SigFileBuilder& SigFileBuilder::string3(const std::vector<Named>& rows) {
  return record(kString3, long_name_table(rows));
}
SigFileBuilder& SigFileBuilder::string4(const std::vector<Named>& rows) {
  return record(kString4, named_table(rows));
}
SigFileBuilder& SigFileBuilder::version_digests(const std::vector<IdDigest>& rows) {
  return record(kVersionDigests, table(rows, id_digest_entry));
}
SigFileBuilder& SigFileBuilder::version_keys(const std::vector<Key>& rows) {
  return record(kVersionKeys, table(rows, key_entry));
}
SigFileBuilder& SigFileBuilder::version_rules(const std::vector<Rule>& rows) {
  return record(kVersionRules, table(rows, version_rule));
}
SigFileBuilder& SigFileBuilder::group_membership(const std::vector<GroupMembers>& groups) {
  return record(kMembership, table(groups, group_entry));
}
SigFileBuilder& SigFileBuilder::trusted_vendor_version(uint32_t word) {
  Bytes payload;
  put_u32(payload, word);
  return record(kTrustedVendorVersion, payload);
}

SigFileBuilder& SigFileBuilder::after_end(const Bytes& bytes) {
  append(after_end_, bytes);
  return *this;
}

SigFileBuilder& SigFileBuilder::checksum_whole_file() {
  whole_file_checksum_ = true;
  return *this;
}

SigFileBuilder& SigFileBuilder::checksum(uint32_t forced) {
  forced_checksum_ = forced;
  return *this;
}

SigFileBuilder& SigFileBuilder::damage_checksum() {
  damage_ = true;
  return *this;
}

Bytes SigFileBuilder::build() const {
  Bytes body = stream_;
  if (!end_placed_ && !omit_end_) {
    put_u16(body, kEnd);
    put_u32(body, 0);
  }
  const std::size_t stream_size = body.size();
  append(body, after_end_);

  uint32_t sum = reference_crc32_update(0, body.data(),
                                        whole_file_checksum_ ? body.size() : stream_size);
  if (damage_) sum ^= 1u;
  if (forced_checksum_) sum = *forced_checksum_;
  return file_with_header(magic_, version_, base_version_, sum, body);
}

}  // namespace zurin::test
