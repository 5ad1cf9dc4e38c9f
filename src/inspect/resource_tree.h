// Finding the version resource in a PE file's resource tree.
//
// The tree has three levels by convention: type, name, language. The reader
// takes the RT_VERSION entry of the root, then the first entry of each
// directory below it (the first name, then its first language; named entries
// come before id entries, each kind in ascending order), until it reaches a
// data entry. The walk is bounded: a directory met twice on the way is a
// loop, and no more than kMaxDepth directories are followed.
#pragma once

#include <cstdint>
#include <optional>

#include "inspect/checked_reader.h"
#include "inspect/pe_headers.h"

namespace zurin::inspect {

struct ResourceData {
  uint64_t offset = 0;  // in the file
  uint32_t rva = 0;     // the block's alignment is counted from it
  uint32_t size = 0;
};

inline constexpr int kMaxResourceDepth = 8;

// The version resource's data, or nothing when the file has none. Throws
// PeFault: truncated, "resource directory loops", or a reason for a tree
// that points outside the file's sections.
std::optional<ResourceData> find_version_resource(CheckedReader& file, const PeHeaders& headers);

}  // namespace zurin::inspect
