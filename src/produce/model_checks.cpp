/*
 * Checks a signature model against rules on ids, references, order and field widths, and words
 * each breach as text. check_model runs a Checker: first the rules that the record table states,
 * applied to the tables that have rows, then passes for particular tables. The passes share
 * duplicates() and ids_of() and add to one list, which is sorted by origin at the end. No pass
 * stops at a breach, so one row can yield several findings. format_finding then turns a finding
 * into a line, by source line or by file offset.
 */
#include "produce/model_checks.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "produce/message_text.h"
#include "produce/model_rows.h"
#include "produce/signature_scan.h"
#include "toolkit/hex_text.h"

namespace zurin::produce {
namespace {

using namespace zurin::sigdb;

// A record's noun in messages, from kRecords: "application", "version key".
template <uint16_t Type>
std::string noun() {
  return kind_of<Type>.noun;
}

std::string hex(const uint8_t* bytes, std::size_t size) { return toolkit::hex_text(bytes, size); }

// Holds the model by reference, so the model must outlive the checker. run() moves the findings
// out, so a checker serves for one run.
class Checker {
 public:
  explicit Checker(const SignatureModel& m) : m_(m) {}

  std::vector<Finding> run() {
    for_each_record([&]<std::size_t I>() {
      constexpr RecordKind kind = kRecordKinds[I];
      // The test is made at compile time because rows_of has no table for a record without rows.
      // Group membership is such a record, which is why membership() makes its own duplicate
      // check.
      if constexpr (kHasRows<kind.type>) rows_rules<I>(rows_of<kind.type>(m_));
    });
    apps();
    app_digests();
    trusted_subjects();
    version_digests();
    version_keys();
    rules();
    membership();
    // The passes go table by table, so their findings are not yet in the order of the input. A
    // stable sort keeps the findings of one origin in the order in which the passes made them.
    std::stable_sort(out_.begin(), out_.end(), [](const Finding& a, const Finding& b) {
      return a.row.origin < b.row.origin;
    });
    return std::move(out_);
  }

 private:
  // Repeated ids fall together in the set. That suits the reference checks, which ask only whether
  // an id exists; the repeats are reported by duplicates().
  template <typename Rows>
  static std::unordered_set<uint32_t> ids_of(const Rows& rows) {
    std::unordered_set<uint32_t> ids;
    for (const auto& r : rows) ids.insert(r.id);
    return ids;
  }

  void report(uint16_t type, std::size_t index, uint64_t origin, std::string reason,
              std::optional<RowRef> first = std::nullopt) {
    out_.push_back({type, {index, origin}, std::move(reason), first});
  }

  // Reports each key that an earlier row of the same table already had. The
  // rows are ordered by key through a list of indices (4 bytes a row), or not
  // at all when they ascend already, as an application-digest table does.
  template <typename Rows, typename KeyOf, typename Describe>
  void duplicates(uint16_t type, const Rows& rows, KeyOf key_of, Describe describe) {
    const auto below = [&](uint32_t a, uint32_t b) { return key_of(rows[a]) < key_of(rows[b]); };
    const auto n = static_cast<uint32_t>(rows.size());
    std::vector<uint32_t> order;
    bool ascending = true;
    // Equal neighbours still count as ascending: ids 1, 2, 2, 5 need no sort, while 1, 3, 2 stops
    // the scan at the 2 and is sorted through the index list.
    for (uint32_t i = 1; i < n && ascending; ++i) ascending = !below(i, i - 1);
    if (!ascending) {
      order.resize(n);
      std::iota(order.begin(), order.end(), 0u);
      // The sort must be stable: rows with equal keys then stay in table order, so the head of
      // each run is the earliest row, the one that later rows are said to repeat.
      std::stable_sort(order.begin(), order.end(), below);
    }
    const auto at = [&](uint32_t k) { return ascending ? k : order[k]; };
    std::vector<std::pair<uint32_t, uint32_t>> repeats;  // a row, the first of its key
    // Equal keys are now neighbours, and a step up in key starts a new run. Ids 7, 3, 7, 7 give
    // the order 1, 0, 2, 3: row 0 starts the run of sevens, and rows 2 and 3 are both paired with
    // row 0, not with each other. For an empty table, at(0) is just 0 and the loop does not run.
    for (uint32_t k = 1, first = at(0); k < n; ++k) {
      if (below(at(k - 1), at(k))) {
        first = at(k);
      } else {
        repeats.emplace_back(at(k), first);
      }
    }
    order = {};
    // The pairs were found in key order; sorting them by row number reports the repeats in table
    // order.
    std::sort(repeats.begin(), repeats.end());
    for (const auto& [i, first] : repeats) {
      report(type, i, rows[i].origin, describe(rows[i]), RowRef{first, rows[first].origin});
    }
  }

  template <typename Row>
  void unterminated(uint16_t type, const std::vector<Row>& rows, const std::string& what,
                    std::size_t width) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The terminator needs a byte of the field too, so a name may have at most width - 1 bytes:
      // in a field of 8, a name of 7 passes and one of 8 is reported.
      if (rows[i].name.size() >= width) {
        report(type, i, rows[i].origin,
               what + " fills its " + std::to_string(width) + "-byte field with no terminator");
      }
    }
  }

  // The rules that the record table states of a table: unique ids, unique
  // texts where lookups compare them, names that end inside their field.
  template <std::size_t I, typename Rows>
  void rows_rules(const Rows& rows) {
    constexpr RecordKind kind = kRecordKinds[I];
    const std::string noun(kind.noun);
    // These branches must be if constexpr: the row types differ, and a rule row, for one, has
    // neither an id nor a name, so code that reads them would not compile for it.
    if constexpr (kind.unique_ids) {
      duplicates(
          kind.type, rows, [](const auto& r) { return r.id; },
          [&](const auto& r) { return "duplicate " + noun + " id " + std::to_string(r.id); });
    }
    if constexpr (kind.looked_up_by_text) {
      // Lookups by text take the first equal entry: a repeated text never matches.
      duplicates(
          kind.type, rows, [](const auto& r) -> const std::string& { return r.name; },
          [&](const auto& r) {
            return "duplicate " + noun + " text " + quoted_text(r.name) +
                   ": lookups take the first";
          });
    }
    if constexpr (kind.text_size > 0) {
      unterminated(kind.type, rows, noun + (kind.looked_up_by_text ? " text" : " name"),
                   kind.text_size);
    }
  }

  void apps() {
    const auto categories = ids_of(m_.categories);
    const auto vendors = ids_of(m_.vendors);
    for (std::size_t i = 0; i < m_.apps.size(); ++i) {
      const AppRow& a = m_.apps[i];
      // Zero stands for no category and is let through before the lookup. The vendor below is
      // tested separately, so an application with both references broken gets two findings.
      if (a.category != 0 && !categories.count(a.category)) {
        report(RECORD_APPS, i, a.origin,
               noun<RECORD_APPS>() + " " + std::to_string(a.id) + " names " +
                   noun<RECORD_CATEGORIES>() + " " + std::to_string(a.category) +
                   ", which is not defined");
      }
      if (a.vendor != 0 && !vendors.count(a.vendor)) {
        report(RECORD_APPS, i, a.origin,
               noun<RECORD_APPS>() + " " + std::to_string(a.id) + " names " +
                   noun<RECORD_VENDORS>() + " " + std::to_string(a.vendor) +
                   ", which is not defined");
      }
    }
  }

  static const Digest& digest_key(const DigestRow& r) { return r.digest; }

  void app_digests() {
    const auto& rows = m_.app_digests;
    duplicates(RECORD_APP_DIGESTS, rows, digest_key, [](const DigestRow& r) {
      return "duplicate " + noun<RECORD_APP_DIGESTS>() + " " +
             hex(r.digest.data(), r.digest.size());
    });
    const auto apps = ids_of(m_.apps);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!apps.count(rows[i].id)) {
        report(RECORD_APP_DIGESTS, i, rows[i].origin,
               noun<RECORD_APP_DIGESTS>() + " " + hex(rows[i].digest.data(), kDigestSize) +
                   " names " + noun<RECORD_APPS>() + " " + std::to_string(rows[i].id) +
                   ", which is not defined");
      }
      // Only direct neighbours are compared, so a drop is reported once, where it happens: for
      // digests starting 10, 30, 20, 25, only the 20 is reported. Equal neighbours pass here
      // because duplicates() has reported them already.
      if (i > 0 && std::memcmp(rows[i - 1].digest.data(), rows[i].digest.data(), kDigestSize) > 0) {
        report(RECORD_APP_DIGESTS, i, rows[i].origin,
               noun<RECORD_APP_DIGESTS>() + " " + hex(rows[i].digest.data(), kDigestSize) +
                   " is below the one before it: the table must ascend, or lookups miss");
      }
    }
  }

  void trusted_subjects() {
    const auto& rows = m_.trusted_subjects;
    duplicates(RECORD_TRUSTED_SUBJECTS, rows, digest_key, [](const DigestRow& r) {
      return "duplicate trusted-subject digest " + hex(r.digest.data(), r.digest.size());
    });
    const auto vendors = ids_of(m_.trusted_vendors);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Zero has no special meaning here, unlike an application's vendor: a subject with id 0 is
      // reported unless a trusted vendor has that id.
      if (!vendors.count(rows[i].id)) {
        report(RECORD_TRUSTED_SUBJECTS, i, rows[i].origin,
               noun<RECORD_TRUSTED_SUBJECTS>() + " names " + noun<RECORD_TRUSTED_VENDORS>() + " " +
                   std::to_string(rows[i].id) + ", which is not defined");
      }
    }
  }

  void version_digests() {
    const auto& rows = m_.version_digests;
    duplicates(RECORD_VERSIONINFO_DIGESTS, rows, digest_key, [](const DigestRow& r) {
      return "duplicate " + noun<RECORD_VERSIONINFO_DIGESTS>() + " " +
             hex(r.digest.data(), r.digest.size()) + ": lookups take the first";
    });
  }

  void version_keys() {
    const auto& rows = m_.version_keys;
    duplicates(
        RECORD_VERSIONINFO_KEYS, rows, [](const KeyRow& r) -> const auto& { return r.key; },
        [](const KeyRow& r) {
          return "duplicate " + noun<RECORD_VERSIONINFO_KEYS>() + " " +
                 hex(r.key.data(), r.key.size()) + ": lookups take the first";
        });
  }

  void rules() {
    const auto apps = ids_of(m_.apps);
    // The sets follow the string numbers of a rule: string 1 is looked up among products, 2 among
    // companies, 3 among file names and 4 among file versions. They are built once, before the
    // loop, so that each reference costs one hash lookup.
    const auto s1 = ids_of(m_.products), s2 = ids_of(m_.companies), s3 = ids_of(m_.file_names),
               s4 = ids_of(m_.file_versions);
    const auto digests = ids_of(m_.version_digests), keys = ids_of(m_.version_keys);
    for (std::size_t i = 0; i < m_.rules.size(); ++i) {
      const VersionRule& r = m_.rules[i].rule;
      const uint64_t origin = m_.rules[i].origin;
      // Adds a finding for each reference that fails, so one rule can give several. With
      // zero_is_any set, 0 matches any string and needs no row: a rule with string2_id 0 and an
      // unknown string3_id 9 gives one finding, for the 9.
      auto need = [&](const std::unordered_set<uint32_t>& ids, uint32_t id, bool zero_is_any,
                      const std::string& what) {
        if ((zero_is_any && id == 0) || ids.count(id)) return;
        report(RECORD_VERSIONINFO_RULES, i, origin,
               noun<RECORD_VERSIONINFO_RULES>() + " names " + what + " " + std::to_string(id) +
                   ", which is not defined");
      };
      need(apps, r.app_id, false, noun<RECORD_APPS>());
      need(keys, r.key_id, false, noun<RECORD_VERSIONINFO_KEYS>());
      need(digests, r.digest_id, false, noun<RECORD_VERSIONINFO_DIGESTS>());
      need(s1, r.string1_id, true, noun<RECORD_VERSIONINFO_STRING1>());
      need(s2, r.string2_id, true, noun<RECORD_VERSIONINFO_STRING2>());
      need(s3, r.string3_id, true, noun<RECORD_VERSIONINFO_STRING3>());
      need(s4, r.string4_id, true, noun<RECORD_VERSIONINFO_STRING4>());
    }
  }

  void membership() {
    const auto& rows = m_.membership;
    const auto groups = ids_of(m_.groups);
    const auto categories = ids_of(m_.categories);
    duplicates(
        RECORD_GROUP_MEMBERSHIP, rows, [](const MemberRow& r) { return r.group_id; },
        [](const MemberRow& r) {
          return "a second " + noun<RECORD_GROUP_MEMBERSHIP>() + " for " + noun<RECORD_GROUPS>() +
                 " " + std::to_string(r.group_id) + ": only the first is used";
        });
    std::unordered_map<uint32_t, std::size_t> group_of_category;
    std::unordered_set<uint32_t> groups_seen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const MemberRow& r = rows[i];
      // Only the entries that lookups read can take a category from another.
      const bool read = groups_seen.insert(r.group_id).second && i < m_.groups.size();
      // The entry's position decides here, not its group id: with two groups, the third entry (i =
      // 2) is reported even if it names a group that exists.
      if (i >= m_.groups.size()) {
        report(RECORD_GROUP_MEMBERSHIP, i, r.origin,
               noun<RECORD_GROUP_MEMBERSHIP>() + " " + std::to_string(i + 1) + " (" +
                   noun<RECORD_GROUPS>() + " " + std::to_string(r.group_id) +
                   ") is beyond the group count (" + std::to_string(m_.groups.size()) +
                   "): it is never read");
      }
      if (!groups.count(r.group_id)) {
        report(RECORD_GROUP_MEMBERSHIP, i, r.origin,
               noun<RECORD_GROUP_MEMBERSHIP>() + " names " + noun<RECORD_GROUPS>() + " " +
                   std::to_string(r.group_id) + ", which is not defined");
      }
      for (uint32_t c : r.categories) {
        if (!categories.count(c)) {
          report(RECORD_GROUP_MEMBERSHIP, i, r.origin,
                 noun<RECORD_GROUPS>() + " " + std::to_string(r.group_id) + " lists " +
                     noun<RECORD_CATEGORIES>() + " " + std::to_string(c) +
                     ", which is not defined");
        }
        // The references of an entry that is not read are still checked above, but it must not
        // claim categories, or a later entry that is read would be blamed for a clash that lookups
        // do not see.
        if (!read) continue;
        const auto [at, fresh] = group_of_category.emplace(c, i);
        // emplace keeps the first claim. If entries 0 and 1 both list category 5, entry 1 is
        // reported with entry 0 as the first. A category listed twice within one entry finds its
        // own index and passes.
        if (!fresh && at->second != i) {
          report(RECORD_GROUP_MEMBERSHIP, i, r.origin,
                 noun<RECORD_CATEGORIES>() + " " + std::to_string(c) + " is already in " +
                     noun<RECORD_GROUPS>() + " " + std::to_string(rows[at->second].group_id) +
                     ": only the first is used",
                 RowRef{at->second, rows[at->second].origin});
        }
      }
    }
  }

  const SignatureModel& m_;
  std::vector<Finding> out_;
};

}  // namespace

std::vector<Finding> check_model(const SignatureModel& model) { return Checker(model).run(); }

// The same origin is printed as a line number or as a byte offset, so kind must match the way the
// model was read.
std::string format_finding(const Finding& f, std::string_view file, OriginKind kind) {
  std::string out(file);
  if (kind == OriginKind::source_line) {
    // Origin 0 means that no line is known, and the text is then just the file and the reason.
    if (f.row.origin != 0) out += ":" + std::to_string(f.row.origin);
    out += ": " + f.reason;
    if (f.first) out += " (first at line " + std::to_string(f.first->origin) + ")";
    return out;
  }
  out += ": ";
  // Type 0 is a finding about the whole file, which has no table to name. Otherwise kNoIndex
  // separates a finding about a whole record from one about a single entry.
  if (f.type != 0) {
    out += record_type_name(f.type);
    if (f.row.index != kNoIndex) {
      out += " entry " + std::to_string(f.row.index) + " at offset " + std::to_string(f.row.origin);
    } else {
      out += " record at offset " + std::to_string(f.row.origin);
    }
    out += ": ";
  } else if (f.row.origin != 0) {
    out += "offset " + std::to_string(f.row.origin) + ": ";
  }
  out += f.reason;
  if (f.first) out += " (first: entry " + std::to_string(f.first->index) + ")";
  return out;
}

}  // namespace zurin::produce
