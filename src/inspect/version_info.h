// The version resource of a PE file (VS_VERSIONINFO): its fixed part and
// every string table of its StringFileInfo.
//
// Strings are read as stored: up to their first NUL, or the length their
// block gives, converted to UTF-8 (utf16.h) and otherwise untouched; a
// trailing space stays. A name given twice in one table counts with its
// last value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inspect/pe_format.h"

namespace zurin::inspect {

struct StringTable {
  std::string key;  // as stored: 8 hex digits, language then code page ("040904B0")
  uint16_t language = 0;
  uint16_t code_page = 0;
  std::vector<std::pair<std::string, std::string>> strings;  // in file order, names unique

  // The value of `name`, or nothing.
  const std::string* find(std::string_view name) const;
};

struct Translation {
  uint16_t language = 0;
  uint16_t code_page = 0;
};

struct VersionInfo {
  std::optional<pe::FixedFileInfo> fixed;
  std::vector<StringTable> tables;        // every StringTable of every StringFileInfo, in order
  std::vector<Translation> translations;  // VarFileInfo's Translation, in order

  // The table whose strings stand for the file: the one of the first
  // Translation entry; failing that, U.S. English in Unicode (040904B0);
  // failing that, the first. Null when there is no table.
  const StringTable* chosen() const;
  // The chosen table's value of `name`, or "" when it has none.
  std::string value(std::string_view name) const;
};

// Parses a version resource whose bytes start at `rva` (blocks align to 4
// bytes counted from the image, as the resource compiler lays them out).
// Nothing when the bytes are not a VS_VERSIONINFO; a block that runs past
// the bytes ends the parse where it stands, with what was read so far.
std::optional<VersionInfo> parse_version_info(std::span<const uint8_t> bytes, uint32_t rva);

// "1.2.3.4" from the fixed part's two words.
std::string version_quad(uint32_t most, uint32_t least);

}  // namespace zurin::inspect
