#include "support/sigfile_builder.h"

#include <algorithm>
#include <stdexcept>

#include "produce/entry_encoding.h"
#include "sigdb/format.h"

namespace zurin::test {
namespace {

using namespace zurin::sigdb;

// The builder refuses what it cannot store; the encoding itself is the
// producer's, so tests and the program write entries the same way.
std::string_view fitting(std::string_view text, std::size_t width) {
  if (text.size() > width) throw std::invalid_argument("text longer than its field");
  return text;
}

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
  produce::append_named_entry(out, id, fitting(name, kNameSize));
  return out;
}

Bytes app_entry(const App& app) {
  Bytes out;
  produce::append_app_entry(out, app.id, fitting(app.name, kLongNameSize), app.category,
                            app.vendor);
  return out;
}

Bytes long_name_entry(uint32_t id, std::string_view text) {
  Bytes out;
  produce::append_long_name_entry(out, id, fitting(text, kLongNameSize));
  return out;
}

Bytes digest_entry(const DigestId& e) {
  Bytes out;
  produce::append_digest_entry(out, e.digest, e.id);
  return out;
}

Bytes id_digest_entry(const IdDigest& e) {
  Bytes out;
  produce::append_id_digest_entry(out, e.id, e.digest);
  return out;
}

Bytes key_entry(const Key& e) {
  if (e.key.size() > kKeySize) throw std::invalid_argument("key longer than 20 bytes");
  Bytes out;
  produce::append_key_entry(out, e.id, e.key);
  return out;
}

Bytes version_rule(const Rule& r) {
  Bytes out;
  produce::append_version_rule(out, {r.app_id, r.string1_id, r.string3_id, r.string4_id,
                                     r.digest_id, r.string2_id, r.key_id});
  return out;
}

Bytes group_entry(const GroupMembers& g) {
  Bytes out;
  produce::append_group_entry(out, g.group_id, g.categories);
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
  writer_.set_magic(std::span<const char, 4>(four.data(), 4));
  return *this;
}

SigFileBuilder& SigFileBuilder::record(uint16_t type, const Bytes& payload) {
  return record_claiming(type, static_cast<uint32_t>(payload.size()), payload);
}

SigFileBuilder& SigFileBuilder::record_claiming(uint16_t type, uint32_t size_field,
                                                const Bytes& payload) {
  writer_.record_claiming(type, size_field, payload);
  return *this;
}

SigFileBuilder& SigFileBuilder::marker(uint32_t size_field) {
  writer_.marker(size_field);
  return *this;
}

SigFileBuilder& SigFileBuilder::end(uint32_t size_field) {
  end_placed_ = true;
  writer_.end(size_field);
  return *this;
}

SigFileBuilder& SigFileBuilder::no_end() {
  omit_end_ = true;
  return *this;
}

SigFileBuilder& SigFileBuilder::raw(const Bytes& bytes) {
  writer_.add_raw(bytes);
  return *this;
}

SigFileBuilder& SigFileBuilder::categories(const std::vector<Named>& rows) {
  return record(RECORD_CATEGORIES, named_table(rows));
}
SigFileBuilder& SigFileBuilder::groups(const std::vector<Named>& rows) {
  return record(RECORD_GROUPS, named_table(rows));
}
SigFileBuilder& SigFileBuilder::vendors(const std::vector<Named>& rows) {
  return record(RECORD_VENDORS, named_table(rows));
}
SigFileBuilder& SigFileBuilder::trusted_vendors(const std::vector<Named>& rows) {
  return record(RECORD_TRUSTED_VENDORS, named_table(rows));
}
SigFileBuilder& SigFileBuilder::apps(const std::vector<App>& rows) {
  return record(RECORD_APPS, table(rows, app_entry));
}
SigFileBuilder& SigFileBuilder::app_digests(const std::vector<DigestId>& rows) {
  return record(RECORD_APP_DIGESTS, table(rows, digest_entry));
}
SigFileBuilder& SigFileBuilder::trusted_subjects(const std::vector<DigestId>& rows) {
  return record(RECORD_TRUSTED_SUBJECTS, table(rows, digest_entry));
}
SigFileBuilder& SigFileBuilder::products(const std::vector<Named>& rows) {
  return record(RECORD_VERSIONINFO_STRING1, long_name_table(rows));
}
SigFileBuilder& SigFileBuilder::companies(const std::vector<Named>& rows) {
  return record(RECORD_VERSIONINFO_STRING2, long_name_table(rows));
}
SigFileBuilder& SigFileBuilder::file_names(const std::vector<Named>& rows) {
  return record(RECORD_VERSIONINFO_STRING3, long_name_table(rows));
}
SigFileBuilder& SigFileBuilder::file_versions(const std::vector<Named>& rows) {
  return record(RECORD_VERSIONINFO_STRING4, named_table(rows));
}
SigFileBuilder& SigFileBuilder::version_digests(const std::vector<IdDigest>& rows) {
  return record(RECORD_VERSIONINFO_DIGESTS, table(rows, id_digest_entry));
}
SigFileBuilder& SigFileBuilder::version_keys(const std::vector<Key>& rows) {
  return record(RECORD_VERSIONINFO_KEYS, table(rows, key_entry));
}
SigFileBuilder& SigFileBuilder::version_rules(const std::vector<Rule>& rows) {
  return record(RECORD_VERSIONINFO_RULES, table(rows, version_rule));
}
SigFileBuilder& SigFileBuilder::group_membership(const std::vector<GroupMembers>& groups) {
  return record(RECORD_GROUP_MEMBERSHIP, table(groups, group_entry));
}
SigFileBuilder& SigFileBuilder::trusted_vendor_version(uint32_t word) {
  Bytes payload;
  put_u32(payload, word);
  return record(RECORD_TRUSTED_VENDOR_VERSION, payload);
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
  produce::SignatureFileWriter file = writer_;
  file.set_version(version_);
  file.set_base_version(base_version_);
  if (!end_placed_ && !omit_end_) file.end();
  const std::size_t stream_end = file.size();
  file.add_raw(after_end_);

  // The checksum comes from zlib, not from the library's crc32_update.
  const Bytes& bytes = file.bytes();
  const std::size_t covered = (whole_file_checksum_ ? bytes.size() : stream_end) - kHeaderSize;
  uint32_t sum = reference_crc32_update(0, bytes.data() + kHeaderSize, covered);
  if (damage_) sum ^= 1u;
  if (forced_checksum_) sum = *forced_checksum_;
  file.set_checksum(sum);
  return file.take();
}

}  // namespace zurin::test
