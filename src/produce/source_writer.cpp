#include "produce/source_writer.h"

#include <string_view>

#include "produce/hex_text.h"

namespace zurin::produce {
namespace {

using namespace zurin::sigdb;

void put_hex(std::string& out, const uint8_t* bytes, std::size_t size) {
  out += hex_text(bytes, size);
}

std::string version_text(uint32_t word) {
  return std::to_string(word >> 16) + "." + std::to_string(word & 0xFFFF);
}

void named_lines(std::string& out, const char* directive, const std::vector<NamedRow>& rows) {
  if (rows.empty()) return;
  out += "\n";
  for (const NamedRow& r : rows) {
    out += directive;
    out += " " + std::to_string(r.id) + " " + r.name + "\n";
  }
}

void digest_lines(std::string& out, const char* directive, const std::vector<DigestRow>& rows,
                  bool id_first) {
  if (rows.empty()) return;
  out += "\n";
  for (const DigestRow& r : rows) {
    out += directive;
    out += " ";
    if (id_first) out += std::to_string(r.id) + " ";
    put_hex(out, r.digest.data(), r.digest.size());
    if (!id_first) out += " " + std::to_string(r.id);
    out += "\n";
  }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string unwritable(std::string_view text, std::size_t width) {
  if (text.empty()) return "is empty";
  if (text.size() >= width) return "fills its field with no terminator";
  if (is_space(text.front()) || is_space(text.back())) return "starts or ends with whitespace";
  if (text.find('\n') != std::string_view::npos) return "holds a line break";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '#' && (i == 0 || is_space(text[i - 1]))) return "holds a comment mark";
  }
  return {};
}

std::string write_source(const SignatureModel& m) {
  std::string out = "version " + version_text(m.version) + "\n";
  if (m.trusted_vendor_version) {
    out += "trusted-vendor-version " + version_text(*m.trusted_vendor_version) + "\n";
  }
  named_lines(out, "category", m.categories);
  named_lines(out, "group", m.groups);
  if (!m.membership.empty()) {
    out += "\n";
    for (const MemberRow& r : m.membership) {
      out += "member " + std::to_string(r.group_id);
      for (uint32_t c : r.categories) out += " " + std::to_string(c);
      out += "\n";
    }
  }
  named_lines(out, "vendor", m.vendors);
  if (!m.apps.empty()) {
    out += "\n";
    for (const AppRow& r : m.apps) {
      out += "app " + std::to_string(r.id) + " " + std::to_string(r.attribute1) + " " +
             std::to_string(r.attribute2) + " " + r.name + "\n";
    }
  }
  digest_lines(out, "app-digest", m.app_digests, false);
  named_lines(out, "trusted-vendor", m.trusted_vendors);
  digest_lines(out, "trusted-subject-md5", m.trusted_subjects, true);
  named_lines(out, "string1", m.string1);
  named_lines(out, "string2", m.string2);
  named_lines(out, "string3", m.string3);
  named_lines(out, "string4", m.string4);
  digest_lines(out, "version-digest-md5", m.version_digests, true);
  if (!m.version_keys.empty()) {
    out += "\n";
    for (const KeyRow& r : m.version_keys) {
      std::size_t length = r.key.size();
      while (length > 1 && r.key[length - 1] == 0) --length;
      out += "version-key " + std::to_string(r.id) + " ";
      put_hex(out, r.key.data(), length);
      out += "\n";
    }
  }
  if (!m.rules.empty()) {
    out += "\n";
    for (const RuleRow& row : m.rules) {
      const VersionRule& r = row.rule;
      out += "rule " + std::to_string(r.app_id) + " key=" + std::to_string(r.key_id) +
             " digest=" + std::to_string(r.digest_id);
      const std::pair<const char*, uint32_t> strings[] = {{"string1", r.string1_id},
                                                          {"string2", r.string2_id},
                                                          {"string3", r.string3_id},
                                                          {"string4", r.string4_id}};
      for (const auto& [name, id] : strings) {
        if (id != 0) out += std::string(" ") + name + "=" + std::to_string(id);
      }
      out += "\n";
    }
  }
  return out;
}

std::vector<Finding> source_limits(const SignatureModel& m) {
  std::vector<Finding> out;
  auto scan = [&out](uint16_t type, const auto& rows, std::size_t width) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string why = unwritable(rows[i].name, width);
      if (!why.empty()) {
        out.push_back({type, {i, rows[i].origin}, "the name " + why + ": no source line keeps it",
                       std::nullopt});
      }
    }
  };
  scan(RECORD_CATEGORIES, m.categories, kNameSize);
  scan(RECORD_GROUPS, m.groups, kNameSize);
  scan(RECORD_VENDORS, m.vendors, kNameSize);
  scan(RECORD_APPS, m.apps, kLongNameSize);
  scan(RECORD_TRUSTED_VENDORS, m.trusted_vendors, kNameSize);
  scan(RECORD_VERSIONINFO_STRING1, m.string1, kLongNameSize);
  scan(RECORD_VERSIONINFO_STRING2, m.string2, kLongNameSize);
  scan(RECORD_VERSIONINFO_STRING3, m.string3, kLongNameSize);
  scan(RECORD_VERSIONINFO_STRING4, m.string4, kNameSize);
  return out;
}

}  // namespace zurin::produce
