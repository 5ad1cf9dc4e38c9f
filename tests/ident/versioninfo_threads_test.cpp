// Identification on many threads at once gives the answers of the same calls
// made one after another. Run clean under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/loaded_db.h"
#include "support/thread_barrier.h"
#include "versioninfo_fixture.h"

namespace zurin::ident {
namespace {

using namespace testing;

TEST(VersionInfoThreads, ConcurrentCallsAnswerAsSequentialOnes) {
  // Many candidates per call, so that rule phases are long enough to overlap
  // and a shared set would mix them up.
  std::vector<sigdb::VersionRule> rules;
  for (uint32_t k = 0; k < 400; ++k) {
    sigdb::VersionRule r = candidate(k + 1, k % 3 == 0 ? Ids{.s1 = 11} : Ids{.s3 = 7});
    if (k % 5 == 0) r.key_id = 201;
    rules.push_back(r);
  }
  test::LoadedDb db(version_tables().version_rules(rules));
  ASSERT_TRUE(db.ok());

  const std::vector<Call> calls = {
      {},                             // s3 unmatched: rules with s3 = 7 fall
      {.s3 = "seven"},                // every candidate survives
      {.s1 = "none", .s3 = "seven"},  // rules with s1 = 11 fall
      {.key = "prefix8-"},            // the key-201 rules
      {.s1 = "none", .s3 = "eight"},  // no survivor, string2 matched
      {.s1 = "none", .s2 = "x", .s3 = "eight", .key = "prefix8-A"},  // string2 unmatched
      {.src = "unknown"},                                            // ends before the rule phase
  };
  std::vector<Outcome> sequential;
  for (const Call& c : calls) sequential.push_back(identify(db.handle(), c));

  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::vector<int> mismatches(kThreads, 0);
  test::ThreadBarrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        const std::size_t n = static_cast<std::size_t>(t + i) % calls.size();
        if (!(identify(db.handle(), calls[n]) == sequential[n]))
          ++mismatches[static_cast<std::size_t>(t)];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << t;

  // The answers are distinct, so a mix-up could not go unseen.
  EXPECT_EQ(sequential[0], (Outcome{RESULT_OK, 400}));
  EXPECT_NE(sequential[1], sequential[2]);
  EXPECT_EQ(sequential[4], (Outcome{RESULT_OK, 0}));
  EXPECT_EQ(sequential[5], (Outcome{RESULT_NOT_FOUND, 0}));
  EXPECT_EQ(sequential[6], (Outcome{RESULT_NOT_FOUND, 0}));
}

}  // namespace
}  // namespace zurin::ident
