/*
 * Loads small databases made from version_tables() or hand-built records, and checks the result
 * and application id that identification gives for them. A call goes through the digest lookup,
 * the key lookup and the string lookups, then tests the rules that carry the matched digest and
 * key ids; the cases pin down these stages and the points where a call ends early. Rule and lookup
 * cases get a fresh database each through identify_with(), while later tests keep one database
 * over several calls to see what a call leaves behind. The candidate set and the engine lock
 * outlive a call, so the tests also cover reuse, failed allocations and release of the lock.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/memory_faults.h"
#include "engine/engine_state.h"
#include "ident/candidate_set.h"
#include "support/loaded_db.h"
#include "versioninfo_fixture.h"

namespace zurin::ident {
namespace {

using namespace testing;
using test::LoadedDb;
using Rule = sigdb::VersionRule;

// The engine lock is free again: every path that took it released it.
bool engine_lock_free() {
  if (!engine::engine_lock().try_lock()) return false;
  // The probe must give the lock back at once, because the next identification needs it.
  engine::engine_lock().unlock();
  return true;
}

// Loads a database for this one call and drops it on return, so no case can lean on another's
// rules. The lock check here covers every rule and lookup case.
Outcome identify_with(const std::vector<Rule>& rules, const Call& call) {
  LoadedDb db(version_tables().version_rules(rules));
  // EXPECT and not ASSERT: GoogleTest's fatal macros return without a value, so they cannot be
  // used in a function that returns an Outcome.
  EXPECT_TRUE(db.ok());
  const Outcome out = identify(db.handle(), call);
  EXPECT_TRUE(engine_lock_free());
  return out;
}

// Fills the table with rules that are no candidates, with application ids from 900 up, then
// overwrites the positions listed in `at`. Positions 5 and 9 with a count of 10 give 900 to 904,
// 55, 906 to 908, 99, so a filler that answered by mistake could be told by its id.
std::vector<Rule> rules_with(std::vector<std::pair<int, Rule>> at, int count) {
  std::vector<Rule> rules;
  for (int k = 0; k < count; ++k) rules.push_back(other_key(static_cast<uint32_t>(900 + k)));
  // The position is not checked here: it must be at least 0 and below count.
  for (const auto& [k, rule] : at) rules[static_cast<std::size_t>(k)] = rule;
  return rules;
}

struct RuleCase {
  const char* name;
  std::vector<Rule> rules;
  Call call;
  // The application id is compared too, even when the result is RESULT_NOT_FOUND: it must then be
  // 0, not kUntouched.
  Outcome want;
};

// The worked cases of the rule phase. Rules not named are never candidates.
TEST(VersionInfo, RulePhase) {
  // Id 12 belongs to the entry "dup", while the default string1 matches id 11. A rule with this id
  // is therefore a candidate that gets rejected.
  const Ids wrong_s1{.s1 = 12};
  // A string id of 0 in a rule accepts whatever the lookup gave. Of several survivors the last
  // answers, unless its string ids, added in 32 bits and read as signed, make -99: 0xFFFFFF9D is
  // -99 and passes the answer to the first survivor, 0xFFFFFF9E is -98 and does not, and
  // 0x7FFFFFFF twice wraps to 0xFFFFFFFE, which is -2. With no survivor the id is 0, and string2
  // decides between RESULT_OK and RESULT_NOT_FOUND.
  const RuleCase cases[] = {
      // Rule 3 follows the removed rule 2 and must be tested too; if it were
      // skipped it would survive and, being last, answer.
      {"rules 2 and 3 removed, 4 survives",
       rules_with(
           {{2, candidate(22, wrong_s1)}, {3, candidate(33, {.s1 = 13})}, {4, candidate(44)}}, 6),
       {},
       {RESULT_OK, 44}},
      {"survivors 5 and 9: the last answers",
       rules_with({{5, candidate(55, {.s1 = 11})},
                   {7, candidate(77, wrong_s1)},
                   {9, candidate(99, {.s3 = 31, .s4 = 41})}},
                  10),
       {},
       {RESULT_OK, 99}},
      {"last survivor's ids sum to -99: the first answers",
       rules_with({{5, candidate(55)}, {9, candidate(99, {.s4 = 0xFFFFFF9Du})}}, 10),
       {.s4 = "minus99"},
       {RESULT_OK, 55}},
      {"sum of -98: the last answers",
       rules_with({{5, candidate(55)}, {9, candidate(99, {.s4 = 0xFFFFFF9Eu})}}, 10),
       {.s4 = "minus98"},
       {RESULT_OK, 99}},
      {"sum wraps to -2: the last answers",
       rules_with({{5, candidate(55)}, {9, candidate(99, {.s1 = 0x7FFFFFFFu, .s2 = 0x7FFFFFFFu})}},
                  10),
       {.s1 = "s1-max", .s2 = "s2-max"},
       {RESULT_OK, 99}},
      {"single survivor answers whatever its sum",
       rules_with({{3, candidate(33, {.s4 = 0xFFFFFF9Du})}}, 5),
       {.s4 = "minus99"},
       {RESULT_OK, 33}},
      {"chosen rule with application id 0", {candidate(0)}, {}, {RESULT_OK, 0}},
      {"strings matching nothing still meet an all-any rule",
       {candidate(8, {.s1 = 11}), candidate(9)},
       {.s1 = "x", .s2 = "y", .s3 = "z", .s4 = "w"},
       {RESULT_OK, 9}},
      {"string-3 id 7 rejected when string3 matches nothing",
       {candidate(1), candidate(2, {.s3 = 7})},
       {.s3 = "none"},
       {RESULT_OK, 1}},
      {"string-3 id 7 rejected when string3 matches id 8",
       {candidate(1), candidate(2, {.s3 = 7})},
       {.s3 = "eight"},
       {RESULT_OK, 1}},
      {"string-3 id 7 survives when string3 matches id 7",
       {candidate(1), candidate(2, {.s3 = 7})},
       {.s3 = "seven"},
       {RESULT_OK, 2}},
      {"each string id is tested",
       {candidate(1), candidate(2, {.s1 = 11, .s2 = 22}), candidate(3, {.s3 = 32}),
        candidate(4, {.s4 = 42})},
       {},
       {RESULT_OK, 1}},
      // Fallback: no survivor. The result follows string2 alone.
      {"only candidate rejected, string2 matched",
       {other_key(5), candidate(6, wrong_s1)},
       {},
       {RESULT_OK, 0}},
      {"only candidate rejected, string2 unmatched",
       {candidate(6, wrong_s1)},
       {.s2 = "nothing"},
       {RESULT_NOT_FOUND, 0}},
      {"no candidate, string2 matches an entry of id 0",
       {other_key(5)},
       {.s2 = "s2-zero"},
       {RESULT_OK, 0}},
      {"no candidate, string2 unmatched", {other_key(5)}, {.s2 = "S2"}, {RESULT_NOT_FOUND, 0}},
      {"empty rule table, string2 matched", {}, {}, {RESULT_OK, 0}},
      {"empty rule table, string2 unmatched", {}, {.s2 = ""}, {RESULT_NOT_FOUND, 0}},
  };
  for (const RuleCase& c : cases) {
    EXPECT_EQ(identify_with(c.rules, c.call), c.want) << c.name;
  }
}

// Which id each lookup matched, seen through two rules: rule 0 accepts any
// strings (answer 1); rule 1 names `probe` for one field (answer 2 when the
// lookup matched exactly that id). Digest and key probes use the ids
// themselves.
struct LookupCase {
  const char* name;
  Call call;
  Rule probe;
  bool probe_matches;
};

// Leaves the string ids at 0, so that the digest and key ids alone decide whether the probe
// survives. When these differ from the defaults and the lookup does match them, rule 0 is no
// candidate and the probe answers as the single survivor.
Rule with_ids(uint32_t digest_id, uint32_t key_id) {
  Rule r = candidate(2);
  r.digest_id = digest_id;
  r.key_id = key_id;
  return r;
}

TEST(VersionInfo, LookupsTakeTheFirstExactMatch) {
  // Strings must match in full and in letter case, but a key is compared over key_len bytes only:
  // "prefix8-" fits entries 201 and 202 and the earlier one answers, while "prefix8-B" fits 202
  // alone. The 128 'L' and the 64 'N' fill their fields without a NUL, and such a field does not
  // match even a string of exactly its own bytes.
  const LookupCase cases[] = {
      {"duplicate digest: the earlier id", {}, with_ids(kDigestId, kKeyId), true},
      {"duplicate digest: not the later id", {}, with_ids(102, kKeyId), false},
      {"empty digest source", {.src = ""}, with_ids(103, kKeyId), true},
      {"duplicate key: the earlier id", {}, with_ids(kDigestId, 203), false},
      {"key_len 0 matches the first key entry", {.key = ""}, with_ids(kDigestId, kKeyId), true},
      {"key_len 8 compares 8 bytes", {.key = "prefix8-"}, with_ids(kDigestId, 201), true},
      {"key_len 9 tells the entries apart", {.key = "prefix8-B"}, with_ids(kDigestId, 202), true},
      {"key of the full 20 bytes", {.key = "20-bytes-key-exactly"}, with_ids(kDigestId, 204), true},
      {"string1 exact", {}, candidate(2, {.s1 = 11}), true},
      {"string1 duplicate: the earlier id", {.s1 = "dup"}, candidate(2, {.s1 = 12}), true},
      {"string1 duplicate: not the later id", {.s1 = "dup"}, candidate(2, {.s1 = 13}), false},
      {"string1 other letter case", {.s1 = "S1"}, candidate(2, {.s1 = 11}), false},
      {"string1 proper prefix", {.s1 = "s"}, candidate(2, {.s1 = 11}), false},
      {"string1 one character more", {.s1 = "s1x"}, candidate(2, {.s1 = 11}), false},
      {"string1 field without NUL", {.s1 = std::string(128, 'L')}, candidate(2, {.s1 = 14}), false},
      {"string1 longer than any field",
       {.s1 = std::string(300, 'L')},
       candidate(2, {.s1 = 14}),
       false},
      {"string2 exact", {}, candidate(2, {.s2 = 21}), true},
      {"string2 one character more", {.s2 = "s2-maxx"}, candidate(2, {.s2 = 0x7FFFFFFFu}), false},
      {"string3 exact", {.s3 = "eight"}, candidate(2, {.s3 = 8}), true},
      {"string3 prefix", {.s3 = "eigh"}, candidate(2, {.s3 = 8}), false},
      {"string4 exact", {}, candidate(2, {.s4 = 41}), true},
      {"string4 field without NUL", {.s4 = std::string(64, 'N')}, candidate(2, {.s4 = 44}), false},
      {"string4 63 bytes of a full field",
       {.s4 = std::string(63, 'N')},
       candidate(2, {.s4 = 44}),
       false},
  };
  for (const LookupCase& c : cases) {
    // The probe stands last because the last survivor answers. If it is rejected or is no
    // candidate, rule 0 is left to answer 1.
    const Outcome got = identify_with({candidate(1), c.probe}, c.call);
    EXPECT_EQ(got, (Outcome{RESULT_OK, c.probe_matches ? 2u : 1u})) << c.name;
  }
}

// The default string2 matches an entry, so a call that reached the rule phase and found no
// survivor would return RESULT_OK. RESULT_NOT_FOUND therefore shows that the failed lookup itself
// ended the call. The application id is still set to 0.
TEST(VersionInfo, UnknownDigestOrKeyEndsTheCallBeforeTheRules) {
  {
    LoadedDb db(version_tables().version_rules({candidate(1)}));
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(identify(db.handle(), {.src = "unknown"}), (Outcome{RESULT_NOT_FOUND, 0}));
    EXPECT_EQ(identify(db.handle(), {.key = "key-onf"}), (Outcome{RESULT_NOT_FOUND, 0}));
    // The entry's seven characters are only the beginning of this key; the bytes after them are
    // compared as well.
    EXPECT_EQ(identify(db.handle(), {.key = "key-one-and-more"}), (Outcome{RESULT_NOT_FOUND, 0}));
  }

  // An empty digest or key table: nothing is found, whatever else matches.
  using test::SigFileBuilder;
  // string2 keeps its default "s2", which both databases below contain, so their results cannot
  // come from an unmatched string2.
  const Call any;
  {
    LoadedDb no_digests(SigFileBuilder()
                            .version_keys({test::key_row(kKeyId, "key-one")})
                            .companies({{21, "s2"}})
                            .version_rules({candidate(1)}));
    ASSERT_TRUE(no_digests.ok());
    EXPECT_EQ(identify(no_digests.handle(), any), (Outcome{RESULT_NOT_FOUND, 0}));
    EXPECT_EQ(identify(no_digests.handle(), {.key = ""}), (Outcome{RESULT_NOT_FOUND, 0}));
  }
  {
    LoadedDb no_keys(SigFileBuilder()
                         .version_digests({{test::reference_md5("src"), kDigestId}})
                         .companies({{21, "s2"}})
                         .version_rules({candidate(1)}));
    ASSERT_TRUE(no_keys.ok());
    EXPECT_EQ(identify(no_keys.handle(), any), (Outcome{RESULT_NOT_FOUND, 0}));
    // An empty key matches the first entry, but here there is no entry to match.
    EXPECT_EQ(identify(no_keys.handle(), {.key = ""}), (Outcome{RESULT_NOT_FOUND, 0}));
  }
  EXPECT_TRUE(engine_lock_free());
}

// Records whose size is not a whole number of entries: the stray bytes would
// make a match if they were read as an entry.
TEST(VersionInfo, PartialEntriesAtTheEndOfATableAreNotRead) {
  // Keeps the first `keep` bytes of an entry, so that the record ends in the middle of it.
  auto cut = [](test::Bytes bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
  };
  using test::entries;
  using test::entry;
  // If the cut rule were read, it would be the last survivor and answer 2. Rule 3 wants string-4
  // id 45, which only the cut string-4 entry below could supply, so an answer of 3 would give that
  // entry away.
  const test::Bytes rules =
      test::concat({entries<Rule>({{candidate(1)}, {candidate(3, {.s4 = 45})}}),
                    cut(entry<Rule>({candidate(2)}), 27)});
  // The cut entry has the id of the whole one, so reading it would turn the "key-two" call from
  // RESULT_NOT_FOUND into an answer of 1.
  const test::Bytes keys =
      test::concat({entry<sigdb::KeyEntry>(test::key_row(kKeyId, "key-one")),
                    cut(entry<sigdb::KeyEntry>(test::key_row(kKeyId, "key-two")), 23)});
  const test::Bytes string4 = test::concat(
      {entry<sigdb::NamedEntry>({41, "s4"}), cut(entry<sigdb::NamedEntry>({45, "s4-cut"}), 67)});
  LoadedDb db(test::SigFileBuilder()
                  .version_digests({{test::reference_md5("src"), kDigestId}})
                  .record(24, keys)
                  .record(21, string4)
                  .companies({{21, "s2"}})
                  .record(25, rules));
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(identify(db.handle(), {}), (Outcome{RESULT_OK, 1}));
  EXPECT_EQ(identify(db.handle(), {.key = "key-two"}), (Outcome{RESULT_NOT_FOUND, 0}));
  EXPECT_EQ(identify(db.handle(), {.s4 = "s4-cut"}), (Outcome{RESULT_OK, 1}));
}

TEST(VersionInfo, RefusedArgumentsWriteNothing) {
  const char* s = "s1";
  const char* src = "src";
  const char* key = "key-one";
  // Plain pointers and lengths, because the strings in Call can pass neither a null pointer nor a
  // length that differs from the data.
  struct Args {
    const char *s1, *s2, *s3, *s4;
    const void* src;
    uint32_t src_len;
    const void* key;
    uint32_t key_len;
    bool out;
  };
  // Valid in everything but the handle, so the refusals of this set below are due to the handle
  // alone.
  const Args ok{s, s, s, s, src, 3, key, 7, true};
  auto call = [](zurin_handle h, const Args& a) {
    uint32_t app_id = kUntouched;
    const int r = zurin_get_appid_from_versioninfo(h, a.s1, a.s2, a.s3, a.s4, a.src, a.src_len,
                                                   a.key, a.key_len, a.out ? &app_id : nullptr);
    return Outcome{r, app_id};
  };
  const Outcome refused{RESULT_INVALID_ARGUMENT, kUntouched};

  EXPECT_EQ(call(nullptr, ok), refused) << "nothing loaded";
  LoadedDb db(version_tables().version_rules({candidate(1)}));
  ASSERT_TRUE(db.ok());
  int other = 0;
  // A pointer that is not null but does not come from loading a database.
  EXPECT_EQ(call(reinterpret_cast<zurin_handle>(&other), ok), refused) << "foreign handle";
  // Repeats the first call now that a database is loaded: a null handle does not stand for the
  // loaded one.
  EXPECT_EQ(call(nullptr, ok), refused) << "null handle";

  // Each case spoils one argument. A null digest source is refused even with length 0, unlike a
  // null key with key_len 0, which is accepted below. 21 is one more than the longest key.
  const struct {
    const char* name;
    Args args;
  } cases[] = {
      {"string1", {nullptr, s, s, s, src, 3, key, 7, true}},
      {"string2", {s, nullptr, s, s, src, 3, key, 7, true}},
      {"string3", {s, s, nullptr, s, src, 3, key, 7, true}},
      {"string4", {s, s, s, nullptr, src, 3, key, 7, true}},
      {"digest_src", {s, s, s, s, nullptr, 3, key, 7, true}},
      {"digest_src with length 0", {s, s, s, s, nullptr, 0, key, 7, true}},
      {"key with key_len 1", {s, s, s, s, src, 3, nullptr, 1, true}},
      {"key_len 21", {s, s, s, s, src, 3, "key-one-and-more-than-20", 21, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(call(db.handle(), c.args), refused) << c.name;
  // A null app_id: refused, and there is nothing to look at but the result.
  EXPECT_EQ(call(db.handle(), {s, s, s, s, src, 3, key, 7, false}).result, RESULT_INVALID_ARGUMENT);

  // Accepted: a null key with key_len 0, and key_len 20.
  const char* s1 = "s1";
  // With no key bytes to compare, the first key entry matches, and its id 200 is the one the rule
  // carries.
  EXPECT_EQ(call(db.handle(), {s1, "s2", "s3", "s4", src, 3, nullptr, 0, true}),
            (Outcome{RESULT_OK, 1}));
  EXPECT_EQ(call(db.handle(), {s1, "s2", "s3", "s4", src, 3, "20-bytes-key-exactly", 20, true}),
            (Outcome{RESULT_OK, 0}));  // matched key 204 carries no rule; string2 matched
  EXPECT_TRUE(engine_lock_free());
}

// Candidates left over from A would survive in B, where string1 is the default, and answer 20
// instead of 0.
TEST(VersionInfo, CallsInARowDoNotSeeEachOthersCandidates) {
  // Call A (key "key-one") has survivors 0 and 1; call B (key "prefix8-")
  // has one candidate, which it rejects; call C (key 20 bytes) has none.
  Rule b = candidate(30, {.s1 = 12});
  b.key_id = 201;
  LoadedDb db(version_tables().version_rules({candidate(10), candidate(20), b}));
  ASSERT_TRUE(db.ok());
  const Call a;
  const Call b_call{.key = "prefix8-"};
  const Call c_call{.s2 = "unknown", .key = "20-bytes-key-exactly"};
  // More than one round, so that A also runs after C and must rebuild its candidates from nothing.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(identify(db.handle(), a), (Outcome{RESULT_OK, 20}));
    EXPECT_EQ(identify(db.handle(), b_call), (Outcome{RESULT_OK, 0}));
    EXPECT_EQ(identify(db.handle(), c_call), (Outcome{RESULT_NOT_FOUND, 0}));
  }
}

TEST(VersionInfo, NoMemoryForCandidatesReleasesTheLock) {
  LoadedDb db(version_tables().version_rules({candidate(1), candidate(2)}));
  ASSERT_TRUE(db.ok());
  {
    // Earlier calls may have left storage behind; make the next insert
    // allocate.
    std::lock_guard lock(engine::engine_lock());
    // The set is shared, so it is touched only under the engine lock. The block ends before
    // identify(), which needs that lock itself.
    process_candidate_set().release_storage();
  }
  zurin::testing::fail_allocations_after(0);
  const Outcome failed = identify(db.handle(), {});
  // Allocation must work again before the last call, which shows that the same database still
  // answers after the failure.
  zurin::testing::fail_allocations_after(-1);
  // Unlike a refused argument, running out of memory does write the application id, as 0.
  EXPECT_EQ(failed, (Outcome{RESULT_NO_MEMORY, 0}));
  EXPECT_TRUE(engine_lock_free());
  EXPECT_EQ(identify(db.handle(), {}), (Outcome{RESULT_OK, 2}));
}

}  // namespace
}  // namespace zurin::ident

namespace zurin::ident {
namespace {

using namespace testing;

TEST(VersionInfo, ManyCandidatesAndNoMemoryForTheCallsOwnList) {
  // More candidates than a call keeps without allocating.
  std::vector<sigdb::VersionRule> rules;
  // Ids start at 1, so that no rule's answer looks like the 0 of a failed call. The rules accept
  // any strings, so all 300 survive and the last one answers.
  for (uint32_t k = 0; k < 300; ++k) rules.push_back(candidate(k + 1));
  LoadedDb db(version_tables().version_rules(rules));
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(identify(db.handle(), {}), (Outcome{RESULT_OK, 300}));  // the set has room now

  // The set's storage is deliberately not released here: the call before has grown it, so the
  // allocation that fails is the one for the call's own list.
  zurin::testing::fail_allocations_after(0);
  const Outcome failed = identify(db.handle(), {});
  zurin::testing::fail_allocations_after(-1);
  EXPECT_EQ(failed, (Outcome{RESULT_NO_MEMORY, 0}));
  EXPECT_TRUE(engine_lock_free());
  EXPECT_EQ(identify(db.handle(), {}), (Outcome{RESULT_OK, 300}));
}

}  // namespace
}  // namespace zurin::ident
