// Identification from version information, written once for both its entry
// points: zurin_get_appid_from_versioninfo (versioninfo_export.cpp), which passes
// NoTrace, and identify_traced (versioninfo_trace.cpp), which passes the
// caller's VersioninfoTrace. With NoTrace every event is an empty inline
// call, so the exported function compiles to the bare algorithm.
//
// Lookup phase, no lock: the six inputs become six matched ids through their
// tables (first match wins). The digest and the key must be found; a string
// that matches nothing stands as id 0. The rules that carry the matched
// digest and key ids are selected into the call's own list, still without
// the lock, since the rule table never changes while it is loaded. Rule
// phase, under the engine lock because the CandidateSet is process-wide: the
// set is emptied and filled with the selected rules, those whose non-zero
// string ids disagree are removed, and the survivors give the answer.
#pragma once

#include <limits>
#include <mutex>
#include <optional>

#include "engine/engine_state.h"
#include "ident/candidate_list.h"
#include "ident/candidate_set.h"
#include "ident/md5.h"
#include "ident/table_scan.h"
#include "ident/versioninfo_trace.h"
#include "sigdb/format.h"

namespace zurin::ident::versioninfo {

using sigdb::LoadedDatabase;
using sigdb::VersionRule;

// Rule indices are held as int32_t: a u32 payload size allows fewer rules.
static_assert(std::numeric_limits<uint32_t>::max() / sizeof(VersionRule) <=
              std::numeric_limits<int32_t>::max());

// The events of VersioninfoTrace, each doing nothing.
struct NoTrace {
  void digest_looked_up(const uint8_t*, const sigdb::IdDigestEntry*) {}
  void key_looked_up(const sigdb::KeyEntry*) {}
  void strings_looked_up(const StringMatches&) {}
  void candidate(uint32_t) {}
  void tested(const RuleTest&) {}
  void no_survivor(int) {}
  void chosen(const RuleChoice&) {}
};

struct Matched {
  uint32_t digest_id = 0;
  uint32_t key_id = 0;
  uint32_t string1_id = 0;
  uint32_t string2_id = 0;
  uint32_t string3_id = 0;
  uint32_t string4_id = 0;
  bool string2_found = false;  // sets the result when no rule survives
};

// The id of the first entry whose field holds `text`, or nothing.
template <typename Entry, std::size_t Width>
std::optional<uint32_t> find_string(const Entry* table, uint32_t count, char (Entry::*field)[Width],
                                    const char* text) {
  const Entry* found = find_text(table, count, field, text);
  if (found == nullptr) return std::nullopt;
  return found->id;
}

// Steps that end the call early do so here, before the lock is taken.
template <typename Trace>
int look_up(const LoadedDatabase& db, const char* product, const char* company,
            const char* file_name, const char* file_version, const void* digest_src,
            uint32_t digest_len, const void* key, uint32_t key_len, Matched& m, Trace& trace) {
  uint8_t digest[kMd5Size];
  md5_digest(digest_src, digest_len, digest);
  const sigdb::IdDigestEntry* version_digest =
      find_digest(db.version_digests, db.version_digest_count, digest);
  trace.digest_looked_up(digest, version_digest);
  if (version_digest == nullptr) return RESULT_NOT_FOUND;
  m.digest_id = version_digest->id;

  // key_len <= 20 was checked with the arguments; 0 matches any entry (and
  // `key` may then be null).
  const sigdb::KeyEntry* version_key =
      find_key(db.version_keys, db.version_key_count, static_cast<const uint8_t*>(key), key_len);
  trace.key_looked_up(version_key);
  if (version_key == nullptr) return RESULT_NOT_FOUND;
  m.key_id = version_key->id;

  using sigdb::LongNameEntry;
  using sigdb::NamedEntry;
  StringMatches s;
  s.product = find_string(db.products, db.product_count, &LongNameEntry::text, product);
  s.file_name = find_string(db.file_names, db.file_name_count, &LongNameEntry::text, file_name);
  s.file_version =
      find_string(db.file_versions, db.file_version_count, &NamedEntry::name, file_version);
  s.company = find_string(db.companies, db.company_count, &LongNameEntry::text, company);
  trace.strings_looked_up(s);
  m.string1_id = s.product.value_or(0);
  m.string3_id = s.file_name.value_or(0);
  m.string4_id = s.file_version.value_or(0);
  m.string2_found = s.company.has_value();
  m.string2_id = s.company.value_or(0);
  return RESULT_OK;
}

// A string id of 0 in a rule matches any string; tested in this order, and
// the first test that fails rejects the rule.
inline RuleTest test_rule(uint32_t index, const VersionRule& rule, const Matched& m) {
  const struct {
    RuleVerdict verdict;
    uint32_t wanted, found;
  } tests[] = {{RuleVerdict::file_version, rule.string4_id, m.string4_id},
               {RuleVerdict::file_name, rule.string3_id, m.string3_id},
               {RuleVerdict::product, rule.string1_id, m.string1_id},
               {RuleVerdict::company, rule.string2_id, m.string2_id}};
  for (const auto& t : tests) {
    if (t.wanted != 0 && t.wanted != t.found) return {index, t.verdict, t.wanted, t.found};
  }
  return {index, RuleVerdict::survives, 0, 0};
}

// When two or more rules survive, the last one's answer is taken unless the
// sum of its four string ids, modulo 2^32 and read as signed, is this or
// less; then the first one's answer stands.
inline constexpr int32_t kKeepFirstAtOrBelow = -99;

// Filling the set, elimination walk and final choice; engine lock held.
template <typename Trace>
int choose_rule(const LoadedDatabase& db, const Matched& m, const CandidateList& candidates,
                CandidateSet& set, uint32_t& app_id, Trace& trace) {
  const VersionRule* rules = db.version_rules;
  set.clear();
  for (const int32_t k : candidates) {
    trace.candidate(static_cast<uint32_t>(k));
    if (!set.insert(k)) return RESULT_NO_MEMORY;
  }

  // Every candidate is tested once: a removal leaves the cursor on the
  // untested candidate that followed, so only a pass advances it.
  for (std::optional<int32_t> at = set.first(); at;) {
    const int32_t index = *at;
    const RuleTest test = test_rule(static_cast<uint32_t>(index), rules[index], m);
    trace.tested(test);
    at = test.verdict != RuleVerdict::survives ? set.remove(index) : set.next();
  }

  const std::optional<int32_t> first = set.first();
  if (!first) {
    const int fallback = m.string2_found ? RESULT_OK : RESULT_NOT_FOUND;
    trace.no_survivor(fallback);
    return fallback;
  }
  app_id = rules[*first].app_id;

  int32_t last = *first;
  for (std::optional<int32_t> at = set.next(); at; at = set.next()) last = *at;
  const VersionRule& l = rules[last];
  const auto sum = static_cast<int32_t>(l.string1_id + l.string3_id + l.string4_id + l.string2_id);
  const bool take_last = sum > kKeepFirstAtOrBelow;
  if (take_last) app_id = l.app_id;
  trace.chosen({static_cast<uint32_t>(*first), static_cast<uint32_t>(last), sum,
                *first == last ? ChoiceReason::only_survivor
                : take_last    ? ChoiceReason::last_survivor
                               : ChoiceReason::first_survivor_kept,
                static_cast<uint32_t>(take_last ? last : *first), app_id});
  return RESULT_OK;
}

// Tells the core that this thread is waiting in a loop.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// A rule phase holds the engine lock for a fraction of a microsecond, while
// a thread that blocks on the held lock sleeps in the kernel and takes
// several microseconds to be woken; with many threads identifying at once
// they would spend more time asleep than at work. So a caller first tries
// the lock for about as long as a few rule phases last, and only then
// blocks, as it does behind a zurin_init or zurin_shutdown.
inline void take_engine_lock_for_rule_phase() {
  constexpr int kRulePhaseSpins = 32;  // each some 300 cycles of pause
  platform::EngineLock& lock = engine::engine_lock();
  for (int attempt = 0; attempt < kRulePhaseSpins; ++attempt) {
    if (lock.try_lock()) return;
    for (int n = 0; n < 8; ++n) cpu_relax();
  }
  lock.lock();
}

// The whole call, as zurin_get_appid_from_versioninfo defines it.
template <typename Trace>
int identify(zurin_handle handle, const char* product, const char* company, const char* file_name,
             const char* file_version, const void* digest_src, uint32_t digest_len, const void* key,
             uint32_t key_len, uint32_t* app_id, Trace& trace) {
  const LoadedDatabase* db = engine::handle_rule(handle);
  if (db == nullptr) return RESULT_INVALID_ARGUMENT;
  if (product == nullptr || company == nullptr || file_name == nullptr || file_version == nullptr ||
      digest_src == nullptr || app_id == nullptr || (key == nullptr && key_len != 0)) {
    return RESULT_INVALID_ARGUMENT;
  }
  // A stored key is 20 bytes; a longer comparison could only read past it.
  if (key_len > sigdb::kKeySize) return RESULT_INVALID_ARGUMENT;

  *app_id = 0;  // defined from here on, whatever the outcome
  Matched matched;
  const int found = look_up(*db, product, company, file_name, file_version, digest_src, digest_len,
                            key, key_len, matched, trace);
  if (found != RESULT_OK) return found;
  CandidateList candidates;
  if (!select_rules(db->version_rules, db->version_rule_count, matched.digest_id, matched.key_id,
                    candidates)) {
    return RESULT_NO_MEMORY;
  }

  take_engine_lock_for_rule_phase();
  std::lock_guard lock(engine::engine_lock(), std::adopt_lock);
  return choose_rule(*db, matched, candidates, process_candidate_set(), *app_id, trace);
}

}  // namespace zurin::ident::versioninfo
