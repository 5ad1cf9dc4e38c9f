// Builds signature files from tables given in code, through the producer's
// record writer and entry encodings.
//
//   Bytes file = SigFileBuilder()
//                    .version(0x0001000A)
//                    .categories({{1, "Browsers"}, {2, "Games"}})
//                    .apps({{7, "Firefox", 1, 2}})
//                    .build();
//
// Records appear in the order the calls are made; build() closes the stream
// with an end record unless end() placed one or no_end() asked for none, and
// fills in the checksum. Anything can be made wrong on request: lying size
// fields, markers, unknown types, duplicates, bytes after the end record, a
// damaged checksum or magic.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "produce/file_writer.h"
#include "sigdb/format.h"
#include "support/test_bytes.h"

namespace zurin::test {

inline constexpr uint32_t kMinimalFileChecksum = 0x2EA06C40u;

struct Named {
  uint32_t id;
  std::string name;  // at most the field width; a full-width name has no NUL
};

struct App {
  uint32_t id;
  std::string name;
  uint32_t category = 0;
  uint32_t vendor = 0;
};

struct IdDigest {
  uint32_t id;
  Digest digest;
};

struct DigestId {
  Digest digest;
  uint32_t id;
};

struct Key {
  uint32_t id;
  Bytes key;  // up to 20 bytes; zero-filled to 20
};

struct Rule {
  uint32_t app_id = 0;
  uint32_t string1_id = 0;
  uint32_t string3_id = 0;
  uint32_t string4_id = 0;
  uint32_t digest_id = 0;
  uint32_t string2_id = 0;
  uint32_t key_id = 0;
};

struct GroupMembers {
  uint32_t group_id;
  std::vector<uint32_t> categories;
};

// Single entries in their stored layout.
Bytes named_entry(uint32_t id, std::string_view name);
Bytes app_entry(const App& app);
Bytes long_name_entry(uint32_t id, std::string_view text);
Bytes digest_entry(const DigestId& entry);
Bytes id_digest_entry(const IdDigest& entry);
Bytes key_entry(const Key& entry);
Bytes version_rule(const Rule& rule);
Bytes group_entry(const GroupMembers& group);

// A digest whose 16 bytes are all `fill`, with byte 0 set to `first`.
Digest digest_of(uint8_t first, uint8_t fill = 0);

class SigFileBuilder {
 public:
  // Header fields.
  SigFileBuilder& version(uint32_t word);
  SigFileBuilder& base_version(uint32_t word);
  SigFileBuilder& magic(std::string_view four_bytes);

  // Raw records. record() writes the true size; record_claiming() writes
  // `size_field` whatever the payload, to make short or overlong records.
  SigFileBuilder& record(uint16_t type, const Bytes& payload);
  SigFileBuilder& record_claiming(uint16_t type, uint32_t size_field, const Bytes& payload);
  SigFileBuilder& marker(uint32_t size_field = 0);
  SigFileBuilder& end(uint32_t size_field = 0);
  SigFileBuilder& no_end();
  // Bytes straight into the stream, where the next record header would be.
  SigFileBuilder& raw(const Bytes& bytes);

  // Tables, each one record of its type.
  SigFileBuilder& categories(const std::vector<Named>& rows);
  SigFileBuilder& groups(const std::vector<Named>& rows);
  SigFileBuilder& vendors(const std::vector<Named>& rows);
  SigFileBuilder& trusted_vendors(const std::vector<Named>& rows);
  SigFileBuilder& apps(const std::vector<App>& rows);
  SigFileBuilder& app_digests(const std::vector<DigestId>& rows);  // stored as given
  SigFileBuilder& trusted_subjects(const std::vector<DigestId>& rows);
  SigFileBuilder& products(const std::vector<Named>& rows);  // 128-byte texts
  SigFileBuilder& companies(const std::vector<Named>& rows);
  SigFileBuilder& file_names(const std::vector<Named>& rows);
  SigFileBuilder& file_versions(const std::vector<Named>& rows);  // 64-byte texts
  SigFileBuilder& version_digests(const std::vector<IdDigest>& rows);
  SigFileBuilder& version_keys(const std::vector<Key>& rows);
  SigFileBuilder& version_rules(const std::vector<Rule>& rows);
  SigFileBuilder& group_membership(const std::vector<GroupMembers>& groups);
  SigFileBuilder& trusted_vendor_version(uint32_t word);

  // After the stream. Such bytes are outside the checksum that the loader
  // checks, unless checksum_whole_file() asks for the whole-file checksum
  // that patching checks.
  SigFileBuilder& after_end(const Bytes& bytes);
  SigFileBuilder& checksum_whole_file();
  SigFileBuilder& checksum(uint32_t forced);  // store this value instead
  SigFileBuilder& damage_checksum();          // store the right value ^ 1

  Bytes build() const;

 private:
  produce::SignatureFileWriter writer_{sigdb::kSignatureMagic};
  uint32_t version_ = 0x00010000u;
  uint32_t base_version_ = 0;
  Bytes after_end_;
  bool end_placed_ = false;
  bool omit_end_ = false;
  bool whole_file_checksum_ = false;
  bool damage_ = false;
  std::optional<uint32_t> forced_checksum_;
};

}  // namespace zurin::test
