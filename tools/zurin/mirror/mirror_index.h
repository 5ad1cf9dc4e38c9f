// index.json, the one file of a mirror that changes: what is published.
//
//   {
//     "format": "zurin-mirror-1",
//     "published": "2026-12-24T15:40:00Z",          UTC, this fixed form
//     "expires": "2026-12-31T15:40:00Z",            optional, the same form
//     "versions": [ {"version": 65546, "version_text": "1.10",
//                    "file": "zurin-1.10.zrnl", "size": 123456,
//                    "sha256": "<64 hex digits>"}, ... ],
//     "deltas":   [ {"from": 65546, "to": 65547, "from_text": "1.10",
//                    "to_text": "1.11", "file": "zurin-1.10-1.11.zrnd",
//                    "size": 2345, "sha256": "<64 hex digits>"}, ... ]
//   }
//
// Versions are signature version words (major << 16 | minor), listed in
// ascending order, each once; the *_text fields restate them for people and
// are not read back (the words are what counts). An index without "expires"
// (from an older publisher) never expires. Every file name is a plain name in the mirror's
// folder ([A-Za-z0-9._-], not starting with a dot), and a published file is
// never rewritten: names carry the versions. The index is trusted only after
// its signature, index.json.minisig, has been checked.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/display_text.h"

namespace zurin::mirror {

struct PublishedFile {
  std::string file;
  uint64_t size = 0;
  std::string sha256;
};

struct VersionEntry : PublishedFile {
  uint32_t version = 0;
};

struct DeltaEntry : PublishedFile {
  uint32_t from = 0;
  uint32_t to = 0;
};

struct MirrorIndex {
  std::string published;  // "YYYY-MM-DDTHH:MM:SSZ"
  std::string expires;    // the same form; empty when the index gives none
  std::vector<VersionEntry> versions;
  std::vector<DeltaEntry> deltas;

  const VersionEntry* latest() const { return versions.empty() ? nullptr : &versions.back(); }
  const VersionEntry* find(uint32_t version) const;
};

inline constexpr const char* kIndexName = "index.json";
inline constexpr const char* kIndexSignatureName = "index.json.minisig";

// Throws Failure (refused, exit status 1, naming `what`) on anything that is not a well-formed
// index.
MirrorIndex parse_index(std::string_view json, const std::string& what);
std::string format_index(const MirrorIndex& index);

using zurin::version_text;
// File names that publishing gives each version and delta.
std::string signature_file_name(uint32_t version);
std::string delta_file_name(uint32_t from, uint32_t to);
// The current time in the index's form, and any time.
std::string utc_now();
std::string utc_text(std::time_t t);
// Seconds since the epoch of a time in that form; nothing when malformed.
std::optional<std::time_t> parse_utc(const std::string& text);

}  // namespace zurin::mirror
