#include "produce/source_writer.h"

#include <string_view>

#include "ident/md5.h"
#include "produce/model_rows.h"
#include "produce/source_parser.h"
#include "produce/source_text.h"
#include "toolkit/display_text.h"
#include "toolkit/hex_text.h"

namespace zurin::produce {
namespace {

using namespace zurin::sigdb;

void put_hex(std::string& out, const uint8_t* bytes, std::size_t size) {
  out += toolkit::hex_text(bytes, size);
}

}  // namespace

// Returns the reason a name cannot be kept, or an empty string if it can. With a width of 64, 63
// bytes pass and 64 do not, the same limit the parser sets. A NUL is refused because the parser
// rejects one even when it is written as an escape.
std::string unwritable(std::string_view text, std::size_t width) {
  if (text.size() >= width) return "fills its field with no terminator";
  if (text.find('\0') != std::string_view::npos) return "holds a NUL byte";
  return {};
}

namespace {

// The line of one row, without its directive.
void put_fields(std::string& out, const NamedRow& r) {
  out += std::to_string(r.id) + " " + source_field(r.name);
}

void put_fields(std::string& out, const AppRow& r) {
  out += std::to_string(r.id) + " " + std::to_string(r.category) + " " + std::to_string(r.vendor) +
         " " + source_field(r.name);
}

// Application digests give the digest first; the others, their id.
void put_fields(std::string& out, const DigestRow& r, bool id_first) {
  if (id_first) out += std::to_string(r.id) + " ";
  put_hex(out, r.digest.data(), r.digest.size());
  if (!id_first) out += " " + std::to_string(r.id);
}

void put_fields(std::string& out, const KeyRow& r) {
  // Trailing zero bytes are dropped, so 12 00 34 followed by zeros is written as 120034. One byte
  // is kept even for an all-zero key, since the parser reports an empty field as missing.
  std::size_t length = r.key.size();
  while (length > 1 && r.key[length - 1] == 0) --length;
  out += std::to_string(r.id) + " ";
  put_hex(out, r.key.data(), length);
}

void put_fields(std::string& out, const RuleRow& row) {
  // key= and digest= are written even when they are 0, because the parser refuses a rule without
  // them. The string fields are optional there, so an id of 0 is left out.
  const VersionRule& r = row.rule;
  out += std::to_string(r.app_id) + " key=" + std::to_string(r.key_id) +
         " digest=" + std::to_string(r.digest_id);
  const std::pair<const char*, uint32_t> strings[] = {{"string1", r.string1_id},
                                                      {"string2", r.string2_id},
                                                      {"string3", r.string3_id},
                                                      {"string4", r.string4_id}};
  for (const auto& [name, id] : strings) {
    if (id != 0) out += std::string(" ") + name + "=" + std::to_string(id);
  }
}

void put_fields(std::string& out, const MemberRow& r) {
  out += std::to_string(r.group_id);
  for (uint32_t c : r.categories) out += " " + std::to_string(c);
}

}  // namespace

namespace {

std::string directive_of(uint16_t type) { return kRecordKinds[record_index(type)].directive; }

bool hashes_text(uint16_t type) {
  return type == RECORD_TRUSTED_SUBJECTS || type == RECORD_VERSIONINFO_DIGESTS;
}

template <typename Row, typename... Put>
std::string line_of(std::string directive, const Row& row, Put... put) {
  std::string out = std::move(directive) + " ";
  put_fields(out, row, put...);
  return out;
}

}  // namespace

std::string source_line(uint16_t type, const NamedRow& row) {
  return line_of(directive_of(type), row);
}
std::string source_line(const AppRow& row) { return line_of(directive_of(RECORD_APPS), row); }
std::string source_line(uint16_t type, const DigestRow& row) {
  // Application digests give the digest first; the others, their id.
  if (type == RECORD_APP_DIGESTS) return line_of(directive_of(type), row, false);
  return line_of(directive_of(type) + (hashes_text(type) ? std::string(kStoredDigestSuffix) : ""),
                 row, true);
}
std::string source_line(const KeyRow& row) {
  return line_of(directive_of(RECORD_VERSIONINFO_KEYS), row);
}
std::string source_line(const RuleRow& row) {
  return line_of(directive_of(RECORD_VERSIONINFO_RULES), row);
}

std::string trusted_subject_line(uint32_t vendor, std::string_view subject) {
  if (unwritable(subject, SIZE_MAX).empty()) {
    return directive_of(RECORD_TRUSTED_SUBJECTS) + " " + std::to_string(vendor) + " " +
           source_field(subject);
  }
  DigestRow row;
  row.id = vendor;
  ident::md5_digest(subject.data(), static_cast<uint32_t>(subject.size()), row.digest.data());
  return source_line(RECORD_TRUSTED_SUBJECTS, row);
}

std::string write_source(const SignatureModel& m) {
  std::string out = "version " + version_text(m.version) + "\n";
  if (m.trusted_vendor_version) {
    out += directive_of(RECORD_TRUSTED_VENDOR_VERSION) + " " +
           version_text(*m.trusted_vendor_version) + "\n";
  }
  // A blank line, then one line a row.
  const auto lines = [&out](const auto& rows, const auto& line) {
    if (rows.empty()) return;
    out += "\n";
    for (const auto& r : rows) out += line(r) + "\n";
  };
  for_each_record([&]<std::size_t I>() {
    constexpr RecordKind kind = kRecordKinds[I];
    if constexpr (kind.type == RECORD_TRUSTED_VENDOR_VERSION) {
      // With the version, before the tables, although files store it last.
    } else if constexpr (kind.type == RECORD_GROUP_MEMBERSHIP) {
      lines(m.membership, [](const MemberRow& r) { return line_of(kind.directive, r); });
    } else {
      lines(rows_of<kind.type>(m), [](const auto& r) {
        if constexpr (requires { source_line(kind.type, r); }) {
          return source_line(kind.type, r);
        } else {
          return source_line(r);
        }
      });
    }
  });
  return out;
}

std::vector<Finding> source_limits(const SignatureModel& m) {
  std::vector<Finding> out;
  auto scan = [&out](uint16_t type, const auto& rows, std::size_t width) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string why = unwritable(rows[i].name, width);
      if (!why.empty()) {
        out.push_back({type,
                       {i, rows[i].origin},
                       "the name " + why + ": no source line keeps it",
                       std::nullopt});
      }
    }
  };
  for_each_record([&]<std::size_t I>() {
    constexpr RecordKind kind = kRecordKinds[I];
    if constexpr (kind.text_size > 0) scan(kind.type, rows_of<kind.type>(m), kind.text_size);
  });
  return out;
}

}  // namespace zurin::produce
