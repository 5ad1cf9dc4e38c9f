// The trace of identification from version information reports what the
// answering code decided, and only to the thread that set it.
#include "ident/versioninfo_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/loaded_db.h"
#include "versioninfo_fixture.h"

namespace zurin::ident {
namespace {

using namespace testing;

// Writes each event as a short word, so a whole call reads as one string.
class Recorder : public VersioninfoTrace {
 public:
  std::string log;
  void digest_looked_up(const uint8_t*, const sigdb::IdDigestEntry* m) override {
    log += m ? "digest=" + std::to_string(m->id) + " " : "digest=none ";
  }
  void key_looked_up(const sigdb::KeyEntry* m) override {
    log += m ? "key=" + std::to_string(m->id) + " " : "key=none ";
  }
  void strings_looked_up(const StringMatches& s) override {
    for (const auto& id : {s.string1, s.string2, s.string3, s.string4}) {
      log += id ? std::to_string(*id) + " " : "- ";
    }
  }
  void candidate(uint32_t k) override { log += "c" + std::to_string(k) + " "; }
  void tested(uint32_t k, RuleVerdict v) override {
    static const char* const words[] = {"ok", "s4", "s3", "s1", "s2"};
    log += "t" + std::to_string(k) + ":" + words[static_cast<int>(v)] + " ";
  }
  void no_survivor(int result) override { log += "none:" + std::to_string(result); }
  void chosen(uint32_t first, uint32_t last, int32_t sum, uint32_t app) override {
    log += "chose " + std::to_string(first) + ".." + std::to_string(last) + " sum " +
           std::to_string(sum) + " app " + std::to_string(app);
  }
};

struct Traced {
  explicit Traced(VersioninfoTrace* t) { set_versioninfo_trace(t); }
  ~Traced() { set_versioninfo_trace(nullptr); }
};

TEST(VersionInfoTrace, ReportsEveryDecisionOfTheCall) {
  const std::vector<test::Rule> rules = {candidate(10, {.s1 = 12}), other_key(20),
                                         candidate(30, {.s4 = 41}), candidate(40, {.s3 = 8})};
  test::LoadedDb db(version_tables().version_rules(rules));
  ASSERT_TRUE(db.ok());
  struct Case {
    Call call;
    const char* want;
  } cases[] = {
      {{}, "digest=100 key=200 11 21 31 41 c0 c2 c3 t0:s1 t2:ok t3:s3 chose 2..2 sum 41 app 30"},
      {{.s1 = "nope", .s2 = "nope"},
       "digest=100 key=200 - - 31 41 c0 c2 c3 t0:s1 t2:ok t3:s3 chose 2..2 sum 41 app 30"},
      {{.s4 = "x"}, "digest=100 key=200 11 21 31 - c0 c2 c3 t0:s1 t2:s4 t3:s3 none:0"},
      {{.src = "unknown"}, "digest=none "},
      {{.key = "unknown"}, "digest=100 key=none "},
  };
  for (const Case& c : cases) {
    Recorder r;
    Traced on(&r);
    identify(db.handle(), c.call);
    EXPECT_EQ(r.log, c.want);
  }
}

TEST(VersionInfoTrace, OtherThreadsAreNotReported) {
  test::LoadedDb db(version_tables().version_rules({candidate(10)}));
  ASSERT_TRUE(db.ok());
  Recorder r;
  Traced on(&r);
  std::thread([&] { EXPECT_EQ(identify(db.handle(), {}), (Outcome{RESULT_OK, 10})); }).join();
  EXPECT_EQ(r.log, "");
  EXPECT_EQ(identify(db.handle(), {}), (Outcome{RESULT_OK, 10}));
  EXPECT_NE(r.log, "");
}

}  // namespace
}  // namespace zurin::ident
