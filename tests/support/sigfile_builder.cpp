/*
 * Builds signature files in memory, sound or deliberately wrong. Record calls append to the writer
 * at once, so their order is the file's order, while the versions, the checksum choices and the
 * bytes after the end wait for build(). The table calls encode their rows and pass through
 * record() to record_claiming(). build() finishes a copy of the writer, so it can be called again,
 * and records can be added between calls.
 */
#include "support/sigfile_builder.h"

#include <algorithm>
#include <span>
#include <stdexcept>

#include "common/byte_order.h"
#include "produce/entry_encoding.h"
#include "produce/signature_writer.h"
#include "sigdb/format.h"

namespace zurin::test {
namespace detail {

void refuse_longer_than(std::string_view text, std::size_t width) {
  if (text.size() > width) throw std::invalid_argument("text longer than its field");
}

}  // namespace detail

using namespace zurin::sigdb;

produce::KeyRow key_row(uint32_t id, std::string_view key) {
  produce::KeyRow row;
  // Checked before the copy, which would otherwise run past the fixed array. A 3-byte key leaves
  // the other 17 bytes as the row was constructed.
  if (key.size() > row.key.size()) throw std::invalid_argument("key longer than 20 bytes");
  row.id = id;
  std::copy(key.begin(), key.end(), row.key.begin());
  return row;
}

Bytes group_entries(const std::vector<produce::MemberRow>& groups) {
  Bytes out;
  for (const produce::MemberRow& g : groups) {
    produce::append_group_entry(out, g.group_id, g.categories);
  }
  return out;
}

Digest digest_of(uint8_t first, uint8_t fill) {
  Digest d;
  // The fill comes first, as it would overwrite byte 0. Digests with the same fill are ordered by
  // `first`.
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
  // The span has a fixed extent of 4, so the length must be checked before it is made.
  writer_.set_magic(std::span<const char, 4>(four.data(), 4));
  return *this;
}

SigFileBuilder& SigFileBuilder::model(const produce::SignatureModel& m) {
  // The writer's file is its header, the records and the end record, which
  // build() places again.
  const Bytes file = produce::write_signature(m);
  // The end record is taken to be a bare record header in the file's last bytes; the type check
  // below confirms it before anything is cut off.
  const std::size_t end = file.size() - kRecordHeaderSize;
  if (load_u16(file.data() + end) != RECORD_END) throw std::logic_error("no end record last");
  // The records go in as finished bytes, headers included, so records added before or after this
  // call keep their places around them.
  writer_.add_raw(std::span(file).subspan(kHeaderSize, end - kHeaderSize));
  // Replaces a version set earlier; a later version() call replaces this one. The base version is
  // not taken from the model.
  version_ = m.version;
  return *this;
}

SigFileBuilder& SigFileBuilder::record(uint16_t type, const Bytes& payload) {
  return record_claiming(type, static_cast<uint32_t>(payload.size()), payload);
}

// The size field is stored without comparing it to the payload. A claim of 8 over 4 bytes makes a
// reader count the next 4 bytes of the stream as payload.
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
  // Stops build() from adding a second end record. Records added after this call follow the end
  // record and are still covered by the default checksum.
  end_placed_ = true;
  writer_.end(size_field);
  return *this;
}

SigFileBuilder& SigFileBuilder::no_end() {
  // Suppresses only the automatic end record; one placed by end() stays.
  omit_end_ = true;
  return *this;
}

SigFileBuilder& SigFileBuilder::raw(const Bytes& bytes) {
  writer_.add_raw(bytes);
  return *this;
}

SigFileBuilder& SigFileBuilder::categories(const std::vector<produce::NamedRow>& rows) {
  return table<RECORD_CATEGORIES>(rows);
}
SigFileBuilder& SigFileBuilder::groups(const std::vector<produce::NamedRow>& rows) {
  return table<RECORD_GROUPS>(rows);
}
SigFileBuilder& SigFileBuilder::vendors(const std::vector<produce::NamedRow>& rows) {
  return table<RECORD_VENDORS>(rows);
}
SigFileBuilder& SigFileBuilder::trusted_vendors(const std::vector<produce::NamedRow>& rows) {
  return table<RECORD_TRUSTED_VENDORS>(rows);
}
SigFileBuilder& SigFileBuilder::apps(const std::vector<produce::AppRow>& rows) {
  return table<RECORD_APPS>(rows);
}
SigFileBuilder& SigFileBuilder::app_digests(const std::vector<produce::DigestRow>& rows) {
  return table<RECORD_APP_DIGESTS>(rows);
}
SigFileBuilder& SigFileBuilder::trusted_subjects(const std::vector<produce::DigestRow>& rows) {
  return table<RECORD_TRUSTED_SUBJECTS>(rows);
}
// The four version-info text tables are numbered in this order: product, company, file name, file
// version.
SigFileBuilder& SigFileBuilder::products(const std::vector<produce::NamedRow>& rows) {
  return table<RECORD_VERSIONINFO_STRING1>(rows);
}
SigFileBuilder& SigFileBuilder::companies(const std::vector<produce::NamedRow>& rows) {
  return table<RECORD_VERSIONINFO_STRING2>(rows);
}
SigFileBuilder& SigFileBuilder::file_names(const std::vector<produce::NamedRow>& rows) {
  return table<RECORD_VERSIONINFO_STRING3>(rows);
}
SigFileBuilder& SigFileBuilder::file_versions(const std::vector<produce::NamedRow>& rows) {
  return table<RECORD_VERSIONINFO_STRING4>(rows);
}
SigFileBuilder& SigFileBuilder::version_digests(const std::vector<produce::DigestRow>& rows) {
  return table<RECORD_VERSIONINFO_DIGESTS>(rows);
}
SigFileBuilder& SigFileBuilder::version_keys(const std::vector<produce::KeyRow>& rows) {
  return table<RECORD_VERSIONINFO_KEYS>(rows);
}
SigFileBuilder& SigFileBuilder::version_rules(const std::vector<VersionRule>& rules) {
  std::vector<produce::RuleRow> rows;
  // Each bare rule is wrapped in the row type that the table encoding takes.
  for (const VersionRule& rule : rules) rows.push_back({rule});
  return table<RECORD_VERSIONINFO_RULES>(rows);
}
// Does not go through table(), because each group entry is encoded from an id and a list of
// categories.
SigFileBuilder& SigFileBuilder::group_membership(const std::vector<produce::MemberRow>& groups) {
  return record(RECORD_GROUP_MEMBERSHIP, group_entries(groups));
}
SigFileBuilder& SigFileBuilder::trusted_vendor_version(uint32_t word) {
  Bytes payload;
  put_u32(payload, word);
  return record(RECORD_TRUSTED_VENDOR_VERSION, payload);
}

SigFileBuilder& SigFileBuilder::after_end(const Bytes& bytes) {
  // Kept apart from the writer so that these bytes stay last even if records are added later.
  // Repeated calls accumulate.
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
  // Taken before the trailing bytes are added. If the stream ends at 100 and 8 bytes follow, the
  // checksum covers 100 - kHeaderSize bytes by default and 108 - kHeaderSize for the whole file.
  const std::size_t stream_end = file.size();
  file.add_raw(after_end_);

  // The checksum comes from zlib, not from the library's crc32_update.
  const Bytes& bytes = file.bytes();
  const std::size_t covered = (whole_file_checksum_ ? bytes.size() : stream_end) - kHeaderSize;
  uint32_t sum = reference_crc32_update(0, bytes.data() + kHeaderSize, covered);
  if (damage_) sum ^= 1u;
  // A forced value takes the place of the computed one, damaged or not.
  if (forced_checksum_) sum = *forced_checksum_;
  file.set_checksum(sum);
  return file.take();
}

}  // namespace zurin::test
