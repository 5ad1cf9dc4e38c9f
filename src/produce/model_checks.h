// The rules a signature database must follow that the loader does not check,
// applied to a model from a source (zurin build) or from a signature file
// (zurin verify) alike:
//   - ids are unique in each table, digests in each digest table, keys in the
//     version key table, texts in each version-information string table;
//   - every reference names a row that exists: application digests and rules
//     an application, trusted subjects a trusted vendor, an application's
//     attributes a category and a vendor (0 for none), rules their strings
//     (0 for any), version digest and version key, group entries a group and
//     categories;
//   - one group entry per group, no more group entries than groups (the rest
//     are never read), each category in one group;
//   - the application-digest table is ascending (lookups binary-search it);
//   - every name and text ends inside its field.
// Each finding is reported once, at the row that breaks the rule (for a
// duplicate, the later one, with the first named).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "produce/signature_model.h"

namespace zurin::produce {

inline constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

struct RowRef {
  std::size_t index = kNoIndex;
  uint64_t origin = 0;
};

struct Finding {
  uint16_t type = 0;  // the record type of the table, 0 for the file as a whole
  RowRef row;         // the entry at fault, or kNoIndex for the whole record
  std::string reason;
  std::optional<RowRef> first;  // the earlier row a duplicate repeats
};

// Findings in the order of their origins.
std::vector<Finding> check_model(const SignatureModel& model);

enum class OriginKind { source_line, file_offset };

// "FILE:LINE: reason (first at line N)" for a source,
// "FILE: applications entry 3 at offset 1234: reason (first: entry 1)" for a
// signature file.
std::string format_finding(const Finding& finding, std::string_view file, OriginKind kind);

}  // namespace zurin::produce
