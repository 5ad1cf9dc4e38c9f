#include "produce/signature_reader.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "common/byte_order.h"
#include "produce/model_rows.h"

namespace zurin::produce {
namespace {

using namespace zurin::sigdb;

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
      if (record_kind(r.type) == nullptr) continue;  // a marker, the end, a skipped type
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
          {0,
           {kNoIndex, out_.scan.end_of_stream},
           std::to_string(out_.scan.bytes_after_end()) +
               " bytes after the end record: the loader ignores them, but patching checks the "
               "whole file and refuses it",
           std::nullopt});
    }
  }

 private:
  void note(uint16_t type, const ScannedRecord& r, std::string reason) {
    out_.findings.push_back({type, {kNoIndex, r.offset}, std::move(reason), std::nullopt});
  }

  // The rows of each whole entry of the record.
  template <typename Entry, typename Rows>
  void entries(const ScannedRecord& r, Rows& rows) {
    const uint8_t* payload = file_.data() + r.payload();
    // Rounds down: with 20-byte entries, a record of 50 bytes gives 2 rows and a finding about the
    // other 10 bytes.
    const std::size_t count = r.size / sizeof(Entry);
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      rows.push_back(row_of(entry_at<Entry>(payload, i), r.payload() + i * sizeof(Entry)));
    }
    if (r.size % sizeof(Entry) != 0) {
      note(r.type, r,
           std::to_string(r.size % sizeof(Entry)) + " bytes after the last whole " +
               std::to_string(sizeof(Entry)) + "-byte entry are ignored");
    }
  }

  void membership(const ScannedRecord& r) {
    const uint8_t* p = file_.data() + r.payload();
    const uint64_t end = r.size;
    uint64_t at = 0;
    while (at < end) {
      // The fixed part is tested first, because the count word can be read and the subtraction
      // cannot wrap only when it fits. The product is taken in 64 bits, so a huge count cannot
      // wrap round to a small one.
      if (end - at < kGroupEntryFixedSize ||
          uint64_t{load_u32(p + at + kGroupEntryCountOffset)} * kGroupEntryCategorySize >
              end - at - kGroupEntryFixedSize) {
        // Entries before the cut one stay in the model, and their number plus one is this entry's
        // place in the record.
        note(r.type, r,
             "group entry " + std::to_string(out_.model.membership.size() + 1) + " at offset " +
                 std::to_string(r.payload() + at) + " runs past the end of the record");
        return;
      }
      MemberRow row;
      row.group_id = load_u32(p + at);
      row.origin = r.payload() + at;
      const uint32_t k = load_u32(p + at + kGroupEntryCountOffset);
      at += kGroupEntryFixedSize;
      row.categories.reserve(k);
      for (uint32_t i = 0; i < k; ++i, at += kGroupEntryCategorySize) {
        row.categories.push_back(load_u32(p + at));
      }
      out_.model.membership.push_back(std::move(row));
    }
  }

  void trusted_vendor_version(const ScannedRecord& r) {
    if (r.size < kTrustedVendorVersionSize) {
      note(r.type, r,
           "the record holds " + std::to_string(r.size) + " bytes, fewer than its " +
               std::to_string(kTrustedVendorVersionSize) + "-byte version word");
      return;
    }
    out_.model.trusted_vendor_version = load_u32(file_.data() + r.payload());
    out_.model.trusted_vendor_version_origin = r.payload();
  }

  void take(const ScannedRecord& r) {
    // The index is a template argument, so each record type gets its own instantiation, and if
    // constexpr keeps entries() from being instantiated for the two types with their own readers.
    visit_record(r.type, [&]<std::size_t I>() {
      constexpr uint16_t type = kRecordKinds[I].type;
      if constexpr (type == RECORD_GROUP_MEMBERSHIP) {
        membership(r);
      } else if constexpr (type == RECORD_TRUSTED_VENDOR_VERSION) {
        trusted_vendor_version(r);
      } else {
        entries<RecordEntry<I>>(r, rows_of<type>(out_.model));
      }
    });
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
  // Findings were raised for repeated records first and then by ascending record type, which need
  // not be the order in the file.
  std::stable_sort(out.findings.begin(), out.findings.end(),
                   [](const Finding& a, const Finding& b) { return a.row.origin < b.row.origin; });
  return out;
}

}  // namespace zurin::produce
