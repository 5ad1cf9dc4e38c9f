// Builds signature files from tables given in code, as rows of the
// producer's model (produce/signature_model.h) stored through its entry
// encodings, so that tests and the program write entries the same way.
//
//   Bytes file = SigFileBuilder()
//                    .version(0x0001000A)
//                    .categories({{1, "Browsers"}, {2, "Games"}})
//                    .apps({{7, "Bluefin Browser", 1, 2}})
//                    .build();
//
// Records appear in the order the calls are made; build() closes the stream
// with an end record unless end() placed one or no_end() asked for none, and
// fills in the checksum. Anything can be made wrong on request: lying size
// fields, markers, unknown types, duplicates, bytes after the end record, a
// damaged checksum or magic. model() starts from the records the model
// writer makes, for a sound file with one fault added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "produce/file_writer.h"
#include "produce/model_rows.h"
#include "produce/signature_model.h"
#include "sigdb/format.h"
#include "support/test_bytes.h"

namespace zurin::test {

inline constexpr uint32_t kMinimalFileChecksum = 0x2EA06C40u;

// The row type of the table of record type `Type`.
template <uint16_t Type>
using TableRow = typename std::remove_cvref_t<decltype(produce::rows_of<Type>(
    std::declval<produce::SignatureModel&>()))>::value_type;

// The row type that entries of type `Entry` read into.
template <typename Entry>
using RowOf = decltype(produce::row_of(std::declval<const Entry&>(), 0));

namespace detail {
// Throws for a name or text longer than its field, which the encoding would
// cut without a word; one of the field's full width is stored unterminated.
void refuse_longer_than(std::string_view text, std::size_t width);
}  // namespace detail

// Rows as their stored entries, back to back, in the order given: the bytes
// of a table record's payload, or of one entry to cut or alter.
template <typename Entry>
Bytes entries(const std::vector<RowOf<Entry>>& rows) {
  Bytes out;
  for (const RowOf<Entry>& row : rows) {
    if constexpr (requires { row.name; }) {
      detail::refuse_longer_than(row.name, sigdb::detail::text_size_of<Entry>());
    }
    produce::append_row<Entry>(out, row);
  }
  return out;
}

template <typename Entry>
Bytes entry(const RowOf<Entry>& row) {
  return entries<Entry>({row});
}

// A version key of up to 20 bytes (more are refused), zero-filled to 20.
produce::KeyRow key_row(uint32_t id, std::string_view key);

// The group-membership record's payload: each group entry as stored.
Bytes group_entries(const std::vector<produce::MemberRow>& groups);

// A digest whose 16 bytes are all `fill`, with byte 0 set to `first`.
Digest digest_of(uint8_t first, uint8_t fill = 0);

class SigFileBuilder {
 public:
  // Header fields.
  SigFileBuilder& version(uint32_t word);
  SigFileBuilder& base_version(uint32_t word);
  SigFileBuilder& magic(std::string_view four_bytes);

  // The records write_signature() makes of `m`, taken from its file, and the
  // model's version: alone, build() then gives write_signature's bytes.
  SigFileBuilder& model(const produce::SignatureModel& m);

  // Raw records. record() writes the true size; record_claiming() writes
  // `size_field` whatever the payload, to make short or overlong records.
  SigFileBuilder& record(uint16_t type, const Bytes& payload);
  SigFileBuilder& record_claiming(uint16_t type, uint32_t size_field, const Bytes& payload);
  SigFileBuilder& marker(uint32_t size_field = 0);
  SigFileBuilder& end(uint32_t size_field = 0);
  SigFileBuilder& no_end();
  // Bytes straight into the stream, where the next record header would be.
  SigFileBuilder& raw(const Bytes& bytes);

  // One table record of type `Type`, its rows stored in the order given (an
  // application-digest table too, sorted or not). The calls below are the
  // same by name.
  template <uint16_t Type>
  SigFileBuilder& table(const std::vector<TableRow<Type>>& rows) {
    return record(Type, entries<sigdb::EntryOf<Type>>(rows));
  }
  SigFileBuilder& categories(const std::vector<produce::NamedRow>& rows);
  SigFileBuilder& groups(const std::vector<produce::NamedRow>& rows);
  SigFileBuilder& vendors(const std::vector<produce::NamedRow>& rows);
  SigFileBuilder& trusted_vendors(const std::vector<produce::NamedRow>& rows);
  SigFileBuilder& apps(const std::vector<produce::AppRow>& rows);
  SigFileBuilder& app_digests(const std::vector<produce::DigestRow>& rows);
  SigFileBuilder& trusted_subjects(const std::vector<produce::DigestRow>& rows);
  SigFileBuilder& products(const std::vector<produce::NamedRow>& rows);  // 128-byte texts
  SigFileBuilder& companies(const std::vector<produce::NamedRow>& rows);
  SigFileBuilder& file_names(const std::vector<produce::NamedRow>& rows);
  SigFileBuilder& file_versions(const std::vector<produce::NamedRow>& rows);  // 64-byte texts
  SigFileBuilder& version_digests(const std::vector<produce::DigestRow>& rows);
  SigFileBuilder& version_keys(const std::vector<produce::KeyRow>& rows);
  SigFileBuilder& version_rules(const std::vector<sigdb::VersionRule>& rules);
  // The two records of bytes.
  SigFileBuilder& group_membership(const std::vector<produce::MemberRow>& groups);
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
