// A signature database as tables of rows: what a source describes, what a
// signature file holds, and what the writer turns into a file.
//
// Every row keeps its origin: the line of a source, or the byte offset of the
// entry in a signature file, so that every finding can say where it is. A
// name or text is the field's content up to its first NUL; one as long as
// its field had no terminator.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sigdb/format.h"
#include "toolkit/bytes.h"

namespace zurin::produce {

struct NamedRow {
  uint32_t id = 0;
  std::string name;
  uint64_t origin = 0;
};

struct AppRow {
  uint32_t id = 0;
  std::string name;
  uint32_t category = 0;  // the first attribute
  uint32_t vendor = 0;    // the second attribute
  uint64_t origin = 0;
};

// Application digests (id: the application), trusted subjects (id: the
// trusted vendor) and version digests (id: the version digest's own id).
struct DigestRow {
  Digest digest{};
  uint32_t id = 0;
  uint64_t origin = 0;
};

struct KeyRow {
  uint32_t id = 0;
  std::array<uint8_t, sigdb::kKeySize> key{};
  uint64_t origin = 0;
};

struct RuleRow {
  sigdb::VersionRule rule{};
  uint64_t origin = 0;
};

struct MemberRow {
  uint32_t group_id = 0;
  std::vector<uint32_t> categories;
  uint64_t origin = 0;
};

struct SignatureModel {
  uint32_t version = 0x00010000u;
  std::optional<uint32_t> trusted_vendor_version;
  uint64_t trusted_vendor_version_origin = 0;

  std::vector<NamedRow> categories;
  std::vector<NamedRow> groups;
  std::vector<MemberRow> membership;  // in record order: the i-th is read for the i-th group
  std::vector<NamedRow> vendors;
  std::vector<AppRow> apps;
  std::vector<DigestRow> app_digests;  // a file stores them ascending by digest
  std::vector<NamedRow> trusted_vendors;
  std::vector<DigestRow> trusted_subjects;
  // The version-information strings; the record table gives their fields'
  // sizes.
  std::vector<NamedRow> products;
  std::vector<NamedRow> companies;
  std::vector<NamedRow> file_names;
  std::vector<NamedRow> file_versions;
  std::vector<DigestRow> version_digests;
  std::vector<KeyRow> version_keys;
  std::vector<RuleRow> rules;
};

}  // namespace zurin::produce
