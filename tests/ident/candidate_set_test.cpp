#include "ident/candidate_set.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/memory.h"
#include "common/memory_faults.h"

namespace zurin::ident {
namespace {

// Everything from the cursor on, as next() delivers it after `start`.
std::vector<int32_t> drain(CandidateSet& set, std::optional<int32_t> start) {
  std::vector<int32_t> out;
  for (std::optional<int32_t> at = start; at; at = set.next()) out.push_back(*at);
  return out;
}

std::vector<int32_t> elements(CandidateSet& set) { return drain(set, set.first()); }

TEST(CandidateSet, EmptySetHasNoFirstAndNoNext) {
  CandidateSet set;
  EXPECT_EQ(set.first(), std::nullopt);
  EXPECT_EQ(set.next(), std::nullopt);
  EXPECT_EQ(set.remove(3), std::nullopt);
}

TEST(CandidateSet, KeepsElementsAscendingAndUnique) {
  CandidateSet set;
  for (int32_t v : {7, 2, 9, 2, 0, 7, 5}) ASSERT_TRUE(set.insert(v));
  EXPECT_EQ(elements(set), (std::vector<int32_t>{0, 2, 5, 7, 9}));
  EXPECT_EQ(set.next(), std::nullopt);  // stays at the end
  EXPECT_EQ(set.next(), std::nullopt);
}

TEST(CandidateSet, RemoveLeavesTheCursorOnTheFollower) {
  CandidateSet set;
  for (int32_t v : {1, 3, 5, 7}) ASSERT_TRUE(set.insert(v));
  ASSERT_EQ(set.first(), 1);
  EXPECT_EQ(set.remove(3), 5);  // not the cursor's element: the cursor follows 3
  EXPECT_EQ(set.next(), 7);
  EXPECT_EQ(set.remove(7), std::nullopt);  // the last: the cursor is at the end
  EXPECT_EQ(set.next(), std::nullopt);
  EXPECT_EQ(set.remove(1), 5);
  EXPECT_EQ(elements(set), (std::vector<int32_t>{5}));
}

TEST(CandidateSet, RemovingAnAbsentIndexChangesNothing) {
  CandidateSet set;
  for (int32_t v : {1, 3, 5}) ASSERT_TRUE(set.insert(v));
  ASSERT_EQ(set.first(), 1);
  ASSERT_EQ(set.next(), 3);
  EXPECT_EQ(set.remove(4), 3);  // cursor still on 3
  EXPECT_EQ(set.remove(1), 3);
  EXPECT_EQ(set.remove(1), 3);  // removed already: absent now
  EXPECT_EQ(set.next(), 5);
  EXPECT_EQ(elements(set), (std::vector<int32_t>{3, 5}));
}

TEST(CandidateSet, ReinsertedAndNewElementsTakeTheirPlaces) {
  CandidateSet set;
  for (int32_t v : {2, 4, 6}) ASSERT_TRUE(set.insert(v));
  set.remove(4);
  ASSERT_TRUE(set.insert(4));
  ASSERT_TRUE(set.insert(3));
  EXPECT_EQ(elements(set), (std::vector<int32_t>{2, 3, 4, 6}));
  // An insert before the cursor leaves the cursor on its element.
  ASSERT_EQ(set.first(), 2);
  ASSERT_EQ(set.next(), 3);
  ASSERT_TRUE(set.insert(1));
  EXPECT_EQ(drain(set, set.next()), (std::vector<int32_t>{4, 6}));
}

TEST(CandidateSet, ClearEmptiesAndTheSetRefills) {
  CandidateSet set;
  for (int32_t v = 0; v < 1000; ++v) ASSERT_TRUE(set.insert(v));
  set.clear();
  EXPECT_EQ(set.first(), std::nullopt);
  ASSERT_TRUE(set.insert(42));
  EXPECT_EQ(elements(set), (std::vector<int32_t>{42}));
}

TEST(CandidateSet, ACursorAtTheEndStaysThereWhenLargerElementsArrive) {
  CandidateSet set;
  // The first inserts grow the storage; after clear() the same ones append
  // into room that is there already.
  for (int pass = 0; pass < 2; ++pass) {
    set.clear();
    ASSERT_TRUE(set.insert(1));
    ASSERT_EQ(set.first(), 1);
    ASSERT_EQ(set.next(), std::nullopt);
    ASSERT_TRUE(set.insert(5));
    EXPECT_EQ(set.next(), std::nullopt) << "pass " << pass;
    EXPECT_EQ(elements(set), (std::vector<int32_t>{1, 5}));
  }
}

TEST(CandidateSet, FailedGrowthLeavesTheSetAsItWas) {
  CandidateSet set;
  int32_t v = 0;
  testing::fail_allocations_after(1);  // the first block, then no more
  while (set.insert(v)) ++v;
  testing::fail_allocations_after(-1);
  ASSERT_GT(v, 0);
  std::vector<int32_t> want;
  for (int32_t n = 0; n < v; ++n) want.push_back(n);
  EXPECT_EQ(elements(set), want);
  EXPECT_TRUE(set.insert(v));  // grows once memory is back
}

}  // namespace
}  // namespace zurin::ident
