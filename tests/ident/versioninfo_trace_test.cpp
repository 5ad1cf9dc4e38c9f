// The traced form of identification from version information answers as the
// export does and reports each decision the answering code made: the ids
// each rejecting test compared, the survivors and the reason for the choice.
#include "ident/versioninfo_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/loaded_db.h"
#include "versioninfo_fixture.h"

namespace zurin::ident {
namespace {

using namespace testing;

// Writes each event as a short word, so a whole call reads as one string.
class Recorder : public VersioninfoTrace {
 public:
  // Words end with a space, except those of no_survivor() and chosen(), which close a call that
  // reached the rules. A call that ends at a lookup thus leaves a trailing space in its log.
  std::string log;
  // A null entry means that the lookup matched nothing.
  void digest_looked_up(const uint8_t*, const sigdb::IdDigestEntry* m) override {
    log += m ? "digest=" + std::to_string(m->id) + " " : "digest=none ";
  }
  void key_looked_up(const sigdb::KeyEntry* m) override {
    log += m ? "key=" + std::to_string(m->id) + " " : "key=none ";
  }
  // Written in the order of string1 to string4, with "-" for a string that matched no entry.
  void strings_looked_up(const StringMatches& s) override {
    for (const auto& id : {s.product, s.company, s.file_name, s.file_version}) {
      log += id ? std::to_string(*id) + " " : "- ";
    }
  }
  void candidate(uint32_t k) override { log += "c" + std::to_string(k) + " "; }
  void tested(const RuleTest& t) override {
    // Indexed by the verdict's numeric value, so the words must stay in the order of RuleVerdict's
    // enumerators.
    static const char* const words[] = {"ok", "s4", "s3", "s1", "s2"};
    log += "t" + std::to_string(t.rule_index) + ":" + words[static_cast<int>(t.verdict)];
    // The ids are wanted/matched: "s1(12/11)" is a rule asking for 12 where string1 matched 11. An
    // unmatched string shows as 0, as in "s1(12/0)".
    if (t.verdict != RuleVerdict::survives) {
      log += "(" + std::to_string(t.wanted_id) + "/" + std::to_string(t.matched_id) + ")";
    }
    log += " ";
  }
  void no_survivor(int result) override { log += "none:" + std::to_string(result); }
  void chosen(const RuleChoice& c) override {
    // Like the verdict words, these depend on the order of the enumerators of the reason.
    static const char* const reasons[] = {"only", "last", "first-kept"};
    log += "chose " + std::to_string(c.first_rule) + ".." + std::to_string(c.last_rule) + " sum " +
           std::to_string(c.last_sum) + " " + reasons[static_cast<int>(c.reason)] + " rule " +
           std::to_string(c.chosen_rule) + " app " + std::to_string(c.app_id);
  }
};

// Passes the same arguments and the same kUntouched start value as identify(), so the two outcomes
// can be compared whole.
Outcome identify_with(zurin_handle h, const Call& c, VersioninfoTrace& trace) {
  uint32_t app_id = kUntouched;
  const int r = identify_traced(h, c.s1.c_str(), c.s2.c_str(), c.s3.c_str(), c.s4.c_str(),
                                c.src.data(), static_cast<uint32_t>(c.src.size()), c.key.data(),
                                static_cast<uint32_t>(c.key.size()), &app_id, trace);
  return {r, app_id};
}

TEST(VersionInfoTrace, ReportsEveryDecisionOfTheCall) {
  // Rule k has application id 10 * (k + 1), so index and id cannot be confused in a log. Rule 1
  // has another key and gets no "c1". The others each ask for one string id, so a change to one
  // input string flips known rules: with "minus99", rule 2 falls and rule 5 survives as the last,
  // and its sum of -99 hands the answer to rule 4, id 50.
  const std::vector<sigdb::VersionRule> rules = {
      candidate(10, {.s1 = 12}), other_key(20),
      candidate(30, {.s4 = 41}), candidate(40, {.s3 = 8}),
      candidate(50, {.s2 = 21}), candidate(60, {.s4 = 0xFFFFFF9Du})};
  test::LoadedDb db(version_tables().version_rules(rules));
  ASSERT_TRUE(db.ok());
  struct Case {
    Call call;
    const char* want;
  } cases[] = {
      {{},
       "digest=100 key=200 11 21 31 41 c0 c2 c3 c4 c5 t0:s1(12/11) t2:ok t3:s3(8/31) t4:ok "
       "t5:s4(4294967197/41) chose 2..4 sum 21 last rule 4 app 50"},
      {{.s1 = "nope", .s2 = "nope"},
       "digest=100 key=200 - - 31 41 c0 c2 c3 c4 c5 t0:s1(12/0) t2:ok t3:s3(8/31) "
       "t4:s2(21/0) t5:s4(4294967197/41) chose 2..2 sum 41 only rule 2 app 30"},
      {{.s4 = "minus99"},
       "digest=100 key=200 11 21 31 4294967197 c0 c2 c3 c4 c5 t0:s1(12/11) t2:s4(41/4294967197) "
       "t3:s3(8/31) t4:ok t5:ok chose 4..5 sum -99 first-kept rule 4 app 50"},
      {{.s3 = "x", .s4 = "x"},
       "digest=100 key=200 11 21 - - c0 c2 c3 c4 c5 t0:s1(12/11) t2:s4(41/0) t3:s3(8/0) t4:ok "
       "t5:s4(4294967197/0) chose 4..4 sum 21 only rule 4 app 50"},
      {{.s2 = "x", .s4 = "x"},
       "digest=100 key=200 11 - 31 - c0 c2 c3 c4 c5 t0:s1(12/11) t2:s4(41/0) t3:s3(8/31) "
       "t4:s2(21/0) t5:s4(4294967197/0) none:-7"},
      {{.src = "unknown"}, "digest=none "},
      {{.key = "unknown"}, "digest=100 key=none "},
  };
  for (const Case& c : cases) {
    // A fresh recorder for each case, because the log only grows.
    Recorder r;
    // The traced form gives the export's answer, whatever it reports.
    EXPECT_EQ(identify_with(db.handle(), c.call, r), identify(db.handle(), c.call));
    // Comparing the whole string also fixes the order of events: the lookups, then every
    // candidate, then the tests, then the outcome.
    EXPECT_EQ(r.log, c.want);
  }
}

}  // namespace
}  // namespace zurin::ident
