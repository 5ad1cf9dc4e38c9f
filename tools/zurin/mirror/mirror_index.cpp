/*
 * Converts the mirror's index between JSON text and MirrorIndex, and times between their fixed
 * text form and seconds. parse_index validates each field as it reads it, turns any exception into
 * a refusal naming the index, then sorts the versions and rejects duplicates. Other code can
 * therefore use file names, hashes and version order without checking them again. format_index
 * writes the same fields, leaving out an empty expiry.
 */
#include "mirror/mirror_index.h"

#include "mirror/json_fields.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>

#include "failure.h"
#include "mirror/json_fields.h"

namespace zurin::mirror {
namespace {

using nlohmann::json;
constexpr const char* kFormat = "zurin-mirror-1";

// With no slash allowed and no leading dot, a name cannot be a path or "..", so joining it to the
// mirror's address or a folder stays inside it.
bool plain_name(const std::string& s) {
  if (s.empty() || s.size() > 200 || s[0] == '.') return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

// Lower-case hex only; a digest in capitals is refused.
bool sha256_text(const std::string& s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool utc_form(const std::string& s) {
  // YYYY-MM-DDTHH:MM:SSZ
  static const char shape[] = "dddd-dd-ddTdd:dd:ddZ";
  // sizeof counts the terminating NUL, so the length required is 20. In the shape, 'd' stands for
  // a digit and any other character for itself.
  if (s.size() != sizeof shape - 1) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (shape[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != shape[i]) return false;
  }
  return true;
}

uint32_t version_word(const json& v) {
  // The bound makes the cast lossless: 4294967296 is refused instead of wrapping to 0.
  return static_cast<uint32_t>(whole_number(v, "a version word", 0xFFFFFFFFu));
}

// Fills the part that versions and deltas share. The name is read first because the later messages
// quote it. Sizes up to 4294967295 pass, one byte more does not.
void read_file_fields(const json& j, PublishedFile& f) {
  f.file = j.at("file").get<std::string>();
  f.size = whole_number(j.at("size"), "the size of " + f.file);
  f.sha256 = j.at("sha256").get<std::string>();
  if (!plain_name(f.file)) throw std::invalid_argument("file name \"" + f.file + "\" is not plain");
  if (!sha256_text(f.sha256)) throw std::invalid_argument("sha256 of " + f.file + " malformed");
  if (f.size > 0xFFFFFFFFu) throw std::invalid_argument(f.file + " is larger than 4 GiB");
}

json file_fields(const PublishedFile& f) {
  return json{{"file", f.file}, {"size", f.size}, {"sha256", f.sha256}};
}

}  // namespace

// The pointer refers into `versions`, so it holds only while that vector is unchanged.
const VersionEntry* MirrorIndex::find(uint32_t version) const {
  for (const auto& v : versions) {
    if (v.version == version) return &v;
  }
  return nullptr;
}

MirrorIndex parse_index(std::string_view text, const std::string& what) {
  MirrorIndex index;
  try {
    json j = json::parse(text);
    if (j.at("format").get<std::string>() != kFormat) {
      throw std::invalid_argument("unknown format \"" + j.at("format").get<std::string>() + "\"");
    }
    index.published = j.at("published").get<std::string>();
    if (!utc_form(index.published)) throw std::invalid_argument("malformed publishing time");
    // A missing expiry becomes an empty string, and it is left to expiry_refusal whether that is
    // acceptable. A value that is not a string throws and is refused.
    index.expires = j.value("expires", "");
    if (!index.expires.empty() && !utc_form(index.expires)) {
      throw std::invalid_argument("malformed expiry time");
    }
    for (const auto& v : j.at("versions")) {
      VersionEntry e;
      e.version = version_word(v.at("version"));
      read_file_fields(v, e);
      index.versions.push_back(std::move(e));
    }
    for (const auto& d : j.at("deltas")) {
      DeltaEntry e;
      e.from = version_word(d.at("from"));
      e.to = version_word(d.at("to"));
      read_file_fields(d, e);
      // Equal words are refused too: 65546 to 65547 passes, 65546 to 65546 does not.
      if (e.to <= e.from) throw std::invalid_argument("delta " + e.file + " does not go forward");
      index.deltas.push_back(std::move(e));
    }
  } catch (const std::exception& e) {
    cli::fail_refused(what + ": malformed index: " + e.what());
  }
  // latest() takes the last element, so the order must hold whatever order the text used. Sorting
  // also puts duplicates side by side for the check below: 65547, 65546, 65547 becomes 65546,
  // 65547, 65547, caught at i = 2.
  std::sort(index.versions.begin(), index.versions.end(),
            [](const VersionEntry& a, const VersionEntry& b) { return a.version < b.version; });
  for (std::size_t i = 1; i < index.versions.size(); ++i) {
    if (index.versions[i].version == index.versions[i - 1].version) {
      cli::fail_refused(what + ": malformed index: version " +
                        version_text(index.versions[i].version) + " listed twice");
    }
  }
  return index;
}

std::string format_index(const MirrorIndex& index) {
  json versions = json::array();
  for (const auto& v : index.versions) {
    json e = file_fields(v);
    e["version"] = v.version;
    e["version_text"] = version_text(v.version);
    versions.push_back(std::move(e));
  }
  json deltas = json::array();
  for (const auto& d : index.deltas) {
    json e = file_fields(d);
    e["from"] = d.from;
    e["to"] = d.to;
    e["from_text"] = version_text(d.from);
    e["to_text"] = version_text(d.to);
    deltas.push_back(std::move(e));
  }
  json j{{"format", kFormat},
         {"published", index.published},
         {"versions", std::move(versions)},
         {"deltas", std::move(deltas)}};
  // Left out when empty, which parse_index reads back as empty.
  if (!index.expires.empty()) j["expires"] = index.expires;
  return j.dump(2) + "\n";
}

std::string signature_file_name(uint32_t version) {
  return "zurin-" + version_text(version) + ".zrnl";
}

std::string delta_file_name(uint32_t from, uint32_t to) {
  return "zurin-" + version_text(from) + "-" + version_text(to) + ".zrnd";
}

std::string utc_now() { return utc_text(std::time(nullptr)); }

std::optional<std::time_t> parse_utc(const std::string& text) {
  // Once the form is checked, each substr below holds digits only, so stoi cannot throw.
  if (!utc_form(text)) return std::nullopt;
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0: 2026-12 becomes 126 and 11.
  tm.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(text.substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(text.substr(8, 2));
  tm.tm_hour = std::stoi(text.substr(11, 2));
  tm.tm_min = std::stoi(text.substr(14, 2));
  tm.tm_sec = std::stoi(text.substr(17, 2));
  // timegm reads the fields as UTC; mktime would shift the result by the host's time zone.
  return timegm(&tm);
}

std::string utc_text(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace zurin::mirror
