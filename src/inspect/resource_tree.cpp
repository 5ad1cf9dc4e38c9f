/*
 * Finds the version resource of a PE file by walking its resource tree and returns where the data
 * lies, without reading the data itself. Offsets inside the tree count from its root; Tree turns
 * each into an RVA, then into a file offset through the section headers, before anything is read.
 * The walk picks the version type in the root, then follows first entries down. An absent resource
 * gives nullopt, while a malformed tree throws PeFault.
 */
#include "inspect/resource_tree.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "inspect/pe_fault.h"

namespace zurin::inspect {
namespace {

// Holds references only, so the reader and headers must outlive it. One Tree serves one walk,
// since visited_ is never cleared.
class Tree {
 public:
  Tree(CheckedReader& file, const PeHeaders& headers) : file_(file), headers_(headers) {}

  // The file offset of `length` bytes at `offset` from the tree's root.
  uint64_t at(uint32_t offset, uint32_t length) const {
    // The sum is made in 64 bits so that a large offset cannot wrap round to a low, valid-looking
    // RVA.
    const uint64_t rva = uint64_t{headers_.resources.address} + offset;
    if (rva > UINT32_MAX) throw outside(UINT32_MAX);
    const auto found = headers_.file_offset(static_cast<uint32_t>(rva), length);
    if (!found) throw outside(static_cast<uint32_t>(rva));
    return *found;
  }

  pe::ResourceDirectory directory(uint32_t offset) {
    if (std::find(visited_.begin(), visited_.end(), offset) != visited_.end()) {
      throw PeFault::resource_loop();
    }
    // The root counts too: with a limit of 8, the root and seven directories below it are read,
    // and a ninth directory throws.
    if (visited_.size() == kMaxResourceDepth) {
      throw PeFault("resource directory nests deeper than " + std::to_string(kMaxResourceDepth) +
                    " levels");
    }
    visited_.push_back(offset);
    return file_.get<pe::ResourceDirectory>(at(offset, sizeof(pe::ResourceDirectory)));
  }

  pe::ResourceDirectoryEntry entry(uint32_t directory, uint32_t index) {
    const uint64_t offset = uint64_t{directory} + sizeof(pe::ResourceDirectory) +
                            uint64_t{index} * sizeof(pe::ResourceDirectoryEntry);
    if (offset > UINT32_MAX) throw PeFault::truncated(file_.size());
    return file_.get<pe::ResourceDirectoryEntry>(
        at(static_cast<uint32_t>(offset), sizeof(pe::ResourceDirectoryEntry)));
  }

  CheckedReader& file() { return file_; }
  const PeHeaders& headers() const { return headers_; }

 private:
  static PeFault outside(uint32_t rva) {
    char text[80];
    std::snprintf(text, sizeof text, "resource at RVA 0x%x lies outside the file's sections", rva);
    return PeFault(text);
  }

  CheckedReader& file_;
  const PeHeaders& headers_;
  std::vector<uint32_t> visited_;
};

}  // namespace

std::optional<ResourceData> find_version_resource(CheckedReader& file, const PeHeaders& headers) {
  if (headers.resources.address == 0 || headers.resources.size == 0) return std::nullopt;
  Tree tree(file, headers);
  const pe::ResourceDirectory root = tree.directory(0);
  std::optional<uint32_t> target;
  // Named entries are skipped because the type is matched by number: with 2 named and 3 id
  // entries, indexes 2 to 4 are tried.
  for (uint32_t i = root.named_count; i < uint32_t{root.named_count} + root.id_count; ++i) {
    const pe::ResourceDirectoryEntry e = tree.entry(0, i);
    if (e.name == pe::kVersionResourceType) {
      target = e.target;
      break;
    }
  }
  // The high bit of a target marks a directory; a version entry that leads straight to data counts
  // as no version resource.
  if (!target || (*target & pe::kResourceHighBit) == 0) return std::nullopt;

  // Down the first entries until a data entry.
  uint32_t directory_offset = *target & ~pe::kResourceHighBit;
  for (;;) {
    const pe::ResourceDirectory d = tree.directory(directory_offset);
    if (d.named_count + d.id_count == 0) return std::nullopt;
    const pe::ResourceDirectoryEntry first = tree.entry(directory_offset, 0);
    if ((first.target & pe::kResourceHighBit) != 0) {
      directory_offset = first.target & ~pe::kResourceHighBit;
      continue;
    }
    const auto data =
        file.get<pe::ResourceDataEntry>(tree.at(first.target, sizeof(pe::ResourceDataEntry)));
    // Length 0 asks only where the data starts; data.size is handed on as the file states it, not
    // checked against the section here.
    const auto offset = headers.file_offset(data.data_rva, 0);
    if (!offset) {
      char text[80];
      std::snprintf(text, sizeof text,
                    "version resource at RVA 0x%x lies outside the file's sections", data.data_rva);
      throw PeFault(text);
    }
    return ResourceData{*offset, data.data_rva, data.size};
  }
}

}  // namespace zurin::inspect
