#include "produce/signature_writer.h"

#include <algorithm>
#include <cstring>

#include "produce/entry_encoding.h"
#include "produce/file_writer.h"
#include "produce/model_rows.h"

namespace zurin::produce {

using namespace zurin::sigdb;

Bytes write_signature(const SignatureModel& m) {
  SignatureFileWriter w(kSignatureMagic);
  w.set_version(m.version);
  for_each_record_in_file_order([&]<std::size_t I>() {
    constexpr uint16_t type = kRecordKinds[I].type;
    if constexpr (type == RECORD_GROUP_MEMBERSHIP) {
      if (m.membership.empty()) return;
      Bytes p;
      for (const MemberRow& r : m.membership) append_group_entry(p, r.group_id, r.categories);
      w.add_record(type, p);
    } else if constexpr (type == RECORD_TRUSTED_VENDOR_VERSION) {
      if (!m.trusted_vendor_version) return;
      Bytes p;
      append_u32(p, *m.trusted_vendor_version);
      w.add_record(type, p);
    } else {
      const auto& rows = rows_of<type>(m);
      if (rows.empty()) return;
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
      Bytes p;
      p.reserve(rows.size() * sizeof(RecordEntry<I>));
      if (order.empty()) {
        for (const Row& r : rows) append_row<RecordEntry<I>>(p, r);
      } else {
        for (const Row* r : order) append_row<RecordEntry<I>>(p, *r);
      }
      w.add_record(type, p);
    }
  });
  return w.finish();
}

}  // namespace zurin::produce
