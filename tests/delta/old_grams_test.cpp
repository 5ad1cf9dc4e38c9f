#include "delta/old_grams.h"

#include <gtest/gtest.h>

#include <random>

#include "toolkit/bytes.h"

namespace zurin::delta {
namespace {

Bytes noise(std::size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Every 8 bytes of the old file may occur (no false "absent", which would
// make the matcher skip a search that mattered); most other strings are
// ruled out; files the table is not kept for rule out nothing.
TEST(OldGrams, NeverRulesOutWhatTheOldFileHolds) {
  const Bytes old_file = noise(100000, 1);
  const OldGrams grams(old_file);
  for (std::size_t i = 0; i + OldGrams::kGram <= old_file.size(); ++i) {
    ASSERT_TRUE(grams.may_occur(old_file.data() + i)) << "at " << i;
  }
  const Bytes other = noise(100000, 2);
  std::size_t ruled_out = 0;
  for (std::size_t i = 0; i + OldGrams::kGram <= other.size(); ++i) {
    ruled_out += !grams.may_occur(other.data() + i);
  }
  EXPECT_GT(ruled_out, other.size() / 2);

  for (const Bytes& untabled : {Bytes(7, 1), noise(OldGrams::kMaxOld + 1, 3)}) {
    const OldGrams none(untabled);
    EXPECT_TRUE(none.may_occur(other.data()));
  }
}

}  // namespace
}  // namespace zurin::delta
