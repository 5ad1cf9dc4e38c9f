#include "produce/signature_writer.h"

#include <algorithm>
#include <cstring>

#include "produce/entry_encoding.h"
#include "produce/file_writer.h"
#include "produce/model_rows.h"

namespace zurin::produce {

using namespace zurin::sigdb;

namespace {

// The payload size of each record the model gives, 0 for one it leaves out
// (a table without rows, no trusted-vendor version).
template <std::size_t I>
std::size_t payload_size(const SignatureModel& m) {
  constexpr uint16_t type = kRecordKinds[I].type;
  if constexpr (type == RECORD_GROUP_MEMBERSHIP) {
    std::size_t size = 0;
    for (const MemberRow& r : m.membership) {
      size += kGroupEntryFixedSize + r.categories.size() * kGroupEntryCategorySize;
    }
    return size;
  } else if constexpr (type == RECORD_TRUSTED_VENDOR_VERSION) {
    return m.trusted_vendor_version ? kTrustedVendorVersionSize : 0;
  } else {
    return rows_of<type>(m).size() * sizeof(RecordEntry<I>);
  }
}

// Entries go to the file through a buffer of this size, not a whole payload.
constexpr std::size_t kPiece = 64 << 10;

}  // namespace

Bytes write_signature(const SignatureModel& m) {
  SignatureFileWriter w(kSignatureMagic);
  w.set_version(m.version);
  std::size_t total = kHeaderSize + kRecordHeaderSize;  // and the end record
  for_each_record([&]<std::size_t I>() {
    const std::size_t size = payload_size<I>(m);
    if (size > 0) total += kRecordHeaderSize + size;
  });
  w.reserve(total);

  for_each_record_in_file_order([&]<std::size_t I>() {
    constexpr uint16_t type = kRecordKinds[I].type;
    const auto size = static_cast<uint32_t>(payload_size<I>(m));
    if (size == 0) return;  // a table without rows, or no trusted-vendor version
    // The header with the size computed above, then the entries.
    w.record_claiming(type, size, {});
    Bytes piece;
    piece.reserve(kPiece + kPiece / 2);
    const auto flush = [&](bool all) {
      if (piece.size() >= kPiece || (all && !piece.empty())) {
        w.add_raw(piece);
        piece.clear();
      }
    };
    if constexpr (type == RECORD_TRUSTED_VENDOR_VERSION) {
      append_u32(piece, *m.trusted_vendor_version);
    } else if constexpr (type == RECORD_GROUP_MEMBERSHIP) {
      for (const MemberRow& r : m.membership) {
        append_group_entry(piece, r.group_id, r.categories);
        flush(false);
      }
    } else {
      const auto& rows = rows_of<type>(m);
      using Row = typename std::remove_cvref_t<decltype(rows)>::value_type;
      std::vector<const Row*> order;  // the application digests, when not ascending already
      if constexpr (type == RECORD_APP_DIGESTS) {
        const auto below = [](const DigestRow& a, const DigestRow& b) {
          return std::memcmp(a.digest.data(), b.digest.data(), kDigestSize) < 0;
        };
        if (!std::is_sorted(rows.begin(), rows.end(), below)) {
          for (const Row& r : rows) order.push_back(&r);
          std::stable_sort(order.begin(), order.end(),
                           [&](const Row* a, const Row* b) { return below(*a, *b); });
        }
      }
      for (std::size_t i = 0; i < rows.size(); ++i) {
        append_row<RecordEntry<I>>(piece, order.empty() ? rows[i] : *order[i]);
        flush(false);
      }
    }
    flush(true);
  });
  return w.finish();
}

}  // namespace zurin::produce
