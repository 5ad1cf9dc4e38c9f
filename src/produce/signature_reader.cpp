#include "produce/signature_reader.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "common/byte_order.h"

namespace zurin::produce {
namespace {

using namespace zurin::sigdb;

template <std::size_t N>
std::string field_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Entry `i` of a payload, copied out: payloads lie at any offset in the file.
template <typename Entry>
Entry entry_at(const uint8_t* payload, std::size_t i) {
  Entry e;
  std::memcpy(&e, payload + i * sizeof(Entry), sizeof e);
  return e;
}

class Reader {
 public:
  Reader(std::span<const uint8_t> file, ReadSignature& out) : file_(file), out_(out) {}

  void run() {
    SignatureModel& m = out_.model;
    m.version = out_.scan.version;
    std::map<uint16_t, const ScannedRecord*> kept;
    for (const ScannedRecord& r : out_.scan.records) {
      if (r.type == RECORD_MARKER || r.type == RECORD_END || !known(r.type)) continue;
      const auto [at, fresh] = kept.emplace(r.type, &r);
      if (!fresh) {
        note(r.type, *at->second,
             "the record occurs again at offset " + std::to_string(r.offset) +
                 ": the loader keeps only the later one");
        at->second = &r;
      }
    }
    for (const auto& [type, record] : kept) take(*record);
    if (out_.scan.bytes_after_end() > 0) {
      out_.findings.push_back(
          {0, {kNoIndex, out_.scan.end_of_stream},
           std::to_string(out_.scan.bytes_after_end()) +
               " bytes after the end record: the loader ignores them, but patching checks the "
               "whole file and refuses it",
           std::nullopt});
    }
  }

 private:
  static bool known(uint16_t type) {
    return (type >= RECORD_CATEGORIES && type <= RECORD_TRUSTED_SUBJECTS) ||
           (type >= RECORD_VERSIONINFO_STRING1 && type <= RECORD_TRUSTED_VENDOR_VERSION);
  }

  void note(uint16_t type, const ScannedRecord& r, std::string reason) {
    out_.findings.push_back({type, {kNoIndex, r.offset}, std::move(reason), std::nullopt});
  }

  // Calls add(entry, origin) for each whole entry of the record.
  template <typename Entry, typename Add>
  void entries(const ScannedRecord& r, Add add) {
    const uint8_t* payload = file_.data() + r.payload();
    const std::size_t count = r.size / sizeof(Entry);
    for (std::size_t i = 0; i < count; ++i) {
      add(entry_at<Entry>(payload, i), r.payload() + i * sizeof(Entry));
    }
    if (r.size % sizeof(Entry) != 0) {
      note(r.type, r,
           std::to_string(r.size % sizeof(Entry)) + " bytes after the last whole " +
               std::to_string(sizeof(Entry)) + "-byte entry are ignored");
    }
  }

  // Categories and the other 64-byte names (NamedEntry), or the 128-byte
  // texts (LongNameEntry): an id and a text field.
  template <typename Entry>
  void named(const ScannedRecord& r, std::vector<NamedRow>& rows) {
    entries<Entry>(r, [&](const Entry& e, uint64_t at) {
      rows.push_back({e.id, field_text(text_field(e)), at});
    });
  }
  static const auto& text_field(const NamedEntry& e) { return e.name; }
  static const auto& text_field(const LongNameEntry& e) { return e.text; }

  void digests(const ScannedRecord& r, std::vector<DigestRow>& rows) {
    entries<DigestEntry>(r, [&](const DigestEntry& e, uint64_t at) {
      DigestRow row;
      std::memcpy(row.digest.data(), e.digest, kDigestSize);
      row.id = e.id;
      row.origin = at;
      rows.push_back(row);
    });
  }

  void membership(const ScannedRecord& r) {
    const uint8_t* p = file_.data() + r.payload();
    const uint64_t end = r.size;
    uint64_t at = 0;
    while (at < end) {
      if (end - at < kGroupEntryFixedSize ||
          uint64_t{load_u32(p + at + 4)} * 4 > end - at - kGroupEntryFixedSize) {
        note(r.type, r,
             "group entry " + std::to_string(out_.model.membership.size() + 1) + " at offset " +
                 std::to_string(r.payload() + at) + " runs past the end of the record");
        return;
      }
      MemberRow row;
      row.group_id = load_u32(p + at);
      row.origin = r.payload() + at;
      const uint32_t k = load_u32(p + at + 4);
      at += kGroupEntryFixedSize;
      row.categories.reserve(k);
      for (uint32_t i = 0; i < k; ++i, at += 4) row.categories.push_back(load_u32(p + at));
      out_.model.membership.push_back(std::move(row));
    }
  }

  void take(const ScannedRecord& r) {
    SignatureModel& m = out_.model;
    switch (r.type) {
      case RECORD_CATEGORIES: return named<NamedEntry>(r, m.categories);
      case RECORD_GROUPS: return named<NamedEntry>(r, m.groups);
      case RECORD_GROUP_MEMBERSHIP: return membership(r);
      case RECORD_VENDORS: return named<NamedEntry>(r, m.vendors);
      case RECORD_APPS:
        return entries<AppEntry>(r, [&](const AppEntry& e, uint64_t at) {
          m.apps.push_back({e.id, field_text(e.name), e.attribute1, e.attribute2, at});
        });
      case RECORD_APP_DIGESTS: return digests(r, m.app_digests);
      case RECORD_TRUSTED_VENDORS: return named<NamedEntry>(r, m.trusted_vendors);
      case RECORD_TRUSTED_SUBJECTS: return digests(r, m.trusted_subjects);
      case RECORD_VERSIONINFO_STRING1: return named<LongNameEntry>(r, m.string1);
      case RECORD_VERSIONINFO_STRING3: return named<LongNameEntry>(r, m.string3);
      case RECORD_VERSIONINFO_STRING4: return named<NamedEntry>(r, m.string4);
      case RECORD_VERSIONINFO_DIGESTS:
        return entries<IdDigestEntry>(r, [&](const IdDigestEntry& e, uint64_t at) {
          DigestRow row;
          row.id = e.id;
          std::memcpy(row.digest.data(), e.digest, kDigestSize);
          row.origin = at;
          m.version_digests.push_back(row);
        });
      case RECORD_VERSIONINFO_STRING2: return named<LongNameEntry>(r, m.string2);
      case RECORD_VERSIONINFO_KEYS:
        return entries<KeyEntry>(r, [&](const KeyEntry& e, uint64_t at) {
          KeyRow row;
          row.id = e.id;
          std::memcpy(row.key.data(), e.key, kKeySize);
          row.origin = at;
          m.version_keys.push_back(row);
        });
      case RECORD_VERSIONINFO_RULES:
        return entries<VersionRule>(r, [&](const VersionRule& e, uint64_t at) {
          m.rules.push_back({e, at});
        });
      case RECORD_TRUSTED_VENDOR_VERSION:
        if (r.size < 4) {
          note(r.type, r,
               "the record holds " + std::to_string(r.size) +
                   " bytes, fewer than its 4-byte version word");
          return;
        }
        m.trusted_vendor_version = load_u32(file_.data() + r.payload());
        m.trusted_vendor_version_origin = r.payload();
        return;
      default: return;
    }
  }

  std::span<const uint8_t> file_;
  ReadSignature& out_;
};

}  // namespace

ReadSignature read_signature(std::span<const uint8_t> file) {
  ReadSignature out;
  out.scan = scan_signature(file);
  if (!out.scan.ok()) return out;
  Reader(file, out).run();
  std::stable_sort(out.findings.begin(), out.findings.end(),
                   [](const Finding& a, const Finding& b) { return a.row.origin < b.row.origin; });
  return out;
}

}  // namespace zurin::produce
