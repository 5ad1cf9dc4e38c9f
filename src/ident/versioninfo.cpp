// Identification from version information.
//
// Lookup phase, no lock: the six inputs become six matched ids through their
// tables (first match wins). The digest and the key must be found; a string
// that matches nothing stands as id 0. The rules that carry the matched
// digest and key ids are selected into the call's own list, still without
// the lock, since the rule table never changes while it is loaded. Rule
// phase, under the engine lock because the CandidateSet is process-wide: the
// set is emptied and filled with the selected rules, those whose non-zero
// string ids disagree are removed, and the survivors give the answer.
#include <cstring>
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

namespace zurin::ident {
namespace {

using sigdb::EngineContext;
using sigdb::VersionRule;

// Rule indices are held as int32_t: a u32 payload size allows fewer rules.
static_assert(std::numeric_limits<uint32_t>::max() / sizeof(VersionRule) <=
              std::numeric_limits<int32_t>::max());

struct Matched {
  uint32_t digest_id = 0;
  uint32_t key_id = 0;
  uint32_t string1_id = 0;
  uint32_t string2_id = 0;
  uint32_t string3_id = 0;
  uint32_t string4_id = 0;
  bool string2_found = false;  // sets the result when no rule survives
};

// The id of the first entry whose field holds `text`, or 0.
template <typename Entry, std::size_t Width>
std::optional<uint32_t> find_string(const Entry* table, uint32_t count,
                                    char (Entry::*field)[Width], const char* text) {
  const TextProbe probe(text);
  const Entry* found =
      find_first(table, count, [&](const Entry& e) { return probe.matches(e.*field); });
  if (found == nullptr) return std::nullopt;
  return found->id;
}

// Steps that end the call early do so here, before the lock is taken.
int look_up(const EngineContext& db, const char* string1, const char* string2,
            const char* string3, const char* string4, const void* digest_src,
            uint32_t digest_len, const void* key, uint32_t key_len, Matched& m) {
  uint8_t digest[kMd5Size];
  md5_digest(digest_src, digest_len, digest);
  const DigestProbe digest_probe(digest);
  const sigdb::IdDigestEntry* version_digest =
      find_first(db.version_digests, db.version_digest_count,
                 [&](const sigdb::IdDigestEntry& e) { return digest_probe.matches(e.digest); });
  if (VersioninfoTrace* trace = versioninfo_trace()) {
    trace->digest_looked_up(digest, version_digest);
  }
  if (version_digest == nullptr) return RESULT_NOT_FOUND;
  m.digest_id = version_digest->id;

  // key_len <= 20 was checked with the arguments; 0 matches any entry (and
  // `key` may then be null, which memcmp must not see).
  const sigdb::KeyEntry* version_key =
      find_first(db.version_keys, db.version_key_count, [&](const sigdb::KeyEntry& e) {
        return key_len == 0 || std::memcmp(e.key, key, key_len) == 0;
      });
  if (VersioninfoTrace* trace = versioninfo_trace()) trace->key_looked_up(version_key);
  if (version_key == nullptr) return RESULT_NOT_FOUND;
  m.key_id = version_key->id;

  using sigdb::LongNameEntry;
  using sigdb::NamedEntry;
  StringMatches s;
  s.string1 = find_string(db.string1, db.string1_count, &LongNameEntry::text, string1);
  s.string3 = find_string(db.string3, db.string3_count, &LongNameEntry::text, string3);
  s.string4 = find_string(db.string4, db.string4_count, &NamedEntry::name, string4);
  s.string2 = find_string(db.string2, db.string2_count, &LongNameEntry::text, string2);
  if (VersioninfoTrace* trace = versioninfo_trace()) trace->strings_looked_up(s);
  m.string1_id = s.string1.value_or(0);
  m.string3_id = s.string3.value_or(0);
  m.string4_id = s.string4.value_or(0);
  m.string2_found = s.string2.has_value();
  m.string2_id = s.string2.value_or(0);
  return RESULT_OK;
}

// A string id of 0 in a rule matches any string; tested in this order, and
// the first test that fails rejects the rule.
RuleVerdict verdict_on(const VersionRule& rule, const Matched& m) {
  const auto disagrees = [](uint32_t wanted, uint32_t found) {
    return wanted != 0 && wanted != found;
  };
  if (disagrees(rule.string4_id, m.string4_id)) return RuleVerdict::string4;
  if (disagrees(rule.string3_id, m.string3_id)) return RuleVerdict::string3;
  if (disagrees(rule.string1_id, m.string1_id)) return RuleVerdict::string1;
  if (disagrees(rule.string2_id, m.string2_id)) return RuleVerdict::string2;
  return RuleVerdict::survives;
}

// Candidate selection: the indices of the rules whose version key id and
// version digest id are the matched ones, ascending. No lock needed.
bool select_candidates(const EngineContext& db, const Matched& m, CandidateList& out) {
  const VersionRule* rules = db.version_rules;
  for (uint32_t k = 0; k < db.version_rule_count; ++k) {
    if (rules[k].key_id == m.key_id && rules[k].digest_id == m.digest_id &&
        !out.push_back(static_cast<int32_t>(k))) {
      return false;
    }
  }
  return true;
}

// Filling the set, elimination walk and final choice; engine lock held.
int choose_rule(const EngineContext& db, const Matched& m, const CandidateList& candidates,
                CandidateSet& set, uint32_t& app_id) {
  const VersionRule* rules = db.version_rules;
  VersioninfoTrace* const trace = versioninfo_trace();
  set.clear();
  for (const int32_t k : candidates) {
    if (trace != nullptr) trace->candidate(static_cast<uint32_t>(k));
    if (!set.insert(k)) return RESULT_NO_MEMORY;
  }

  // Every candidate is tested once: a removal leaves the cursor on the
  // untested candidate that followed, so only a pass advances it.
  for (std::optional<int32_t> at = set.first(); at;) {
    const int32_t index = *at;
    const RuleVerdict verdict = verdict_on(rules[index], m);
    if (trace != nullptr) trace->tested(static_cast<uint32_t>(index), verdict);
    at = verdict != RuleVerdict::survives ? set.remove(index) : set.next();
  }

  const std::optional<int32_t> first = set.first();
  if (!first) {
    const int fallback = m.string2_found ? RESULT_OK : RESULT_NOT_FOUND;
    if (trace != nullptr) trace->no_survivor(fallback);
    return fallback;
  }
  app_id = rules[*first].app_id;

  int32_t last = *first;
  for (std::optional<int32_t> at = set.next(); at; at = set.next()) last = *at;
  const VersionRule& l = rules[last];
  // The four ids summed modulo 2^32, read as a signed value.
  const auto sum = static_cast<int32_t>(l.string1_id + l.string3_id + l.string4_id +
                                        l.string2_id);
  if (sum > -99) app_id = l.app_id;
  if (trace != nullptr) {
    trace->chosen(static_cast<uint32_t>(*first), static_cast<uint32_t>(last), sum, app_id);
  }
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
// a thread that blocks on a held std::mutex sleeps in the kernel and takes
// several microseconds to be woken; with many threads identifying at once
// they would spend more time asleep than at work. So a caller first tries
// the lock for about as long as a few rule phases last, and only then
// blocks, as it does behind a zurin_init or zurin_shutdown.
void take_engine_lock_for_rule_phase() {
  constexpr int kRulePhaseSpins = 32;  // each some 300 cycles of pause
  std::mutex& lock = engine::engine_lock();
  for (int attempt = 0; attempt < kRulePhaseSpins; ++attempt) {
    if (lock.try_lock()) return;
    for (int n = 0; n < 8; ++n) cpu_relax();
  }
  lock.lock();
}

}  // namespace
}  // namespace zurin::ident

extern "C" {

ZURIN_API int zurin_get_appid_from_versioninfo(zurin_handle handle, const char* string1,
                                               const char* string2, const char* string3,
                                               const char* string4, const void* digest_src,
                                               uint32_t digest_len, const void* key,
                                               uint32_t key_len, uint32_t* app_id) {
  const zurin::sigdb::EngineContext* db = zurin::engine::handle_rule(handle);
  if (db == nullptr) return RESULT_INVALID_ARGUMENT;
  if (string1 == nullptr || string2 == nullptr || string3 == nullptr || string4 == nullptr ||
      digest_src == nullptr || app_id == nullptr || (key == nullptr && key_len != 0)) {
    return RESULT_INVALID_ARGUMENT;
  }
  // A stored key is 20 bytes; a longer comparison could only read past it.
  if (key_len > zurin::sigdb::kKeySize) return RESULT_INVALID_ARGUMENT;

  *app_id = 0;  // defined from here on, whatever the outcome
  zurin::ident::Matched matched;
  const int found = zurin::ident::look_up(*db, string1, string2, string3, string4, digest_src,
                                          digest_len, key, key_len, matched);
  if (found != RESULT_OK) return found;
  zurin::ident::CandidateList candidates;
  if (!zurin::ident::select_candidates(*db, matched, candidates)) return RESULT_NO_MEMORY;

  zurin::ident::take_engine_lock_for_rule_phase();
  std::lock_guard<std::mutex> lock(zurin::engine::engine_lock(), std::adopt_lock);
  return zurin::ident::choose_rule(*db, matched, candidates,
                                   zurin::ident::process_candidate_set(), *app_id);
}

}  // extern "C"
