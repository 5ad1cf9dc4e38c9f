/*
 * Makes deltas between built signature files and applies them through the library's own
 * zurin_sig_patch, so maker and patcher are tested against each other. expect_round_trip carries
 * this path through files in a temporary directory; the tests differ in how the new file relates
 * to the old one. The last test also reads the delta's header and puts a bound on its size, which
 * a correct but wasteful delta would break.
 */
#include "produce/delta_maker.h"

#include <gtest/gtest.h>

#include <random>

#include "support/bytes.h"
#include "support/sigfile_builder.h"
#include "support/temp_dir.h"
#include "zurin.h"

namespace zurin::produce {
namespace {

using test::Bytes;
using test::SigFileBuilder;

// Makes the delta from old to new, applies it with the library, and checks
// that the result is the new file byte for byte.
void expect_round_trip(const Bytes& old_file, const Bytes& new_file, std::size_t* delta_size = nullptr) {
  test::TempDir dir;
  const Bytes delta = make_delta(old_file, new_file);
  // Set before the assertions below, so the caller has the size even when applying the delta
  // fails.
  if (delta_size) *delta_size = delta.size();
  const std::string old_path = dir.write("old.zrnl", old_file);
  const std::string delta_path = dir.write("d.zrnd", delta);
  const std::string out = dir.file("out.zrnl");
  // A failed assertion leaves only this helper, not the calling test, which goes on with its next
  // step.
  ASSERT_EQ(zurin_sig_patch(old_path.c_str(), delta_path.c_str(), out.c_str()), RESULT_OK);
  EXPECT_EQ(test::read_file(out), new_file);
}

// The number is part of both id and name, so moving first_id from 1 to 7 changes those in every
// entry, while the last two fields depend on the position alone and stay the same.
std::vector<test::App> many_apps(uint32_t count, uint32_t first_id) {
  std::vector<test::App> apps;
  for (uint32_t i = 0; i < count; ++i) {
    apps.push_back({first_id + i, "Application number " + std::to_string(first_id + i), i, i * 3});
  }
  return apps;
}

TEST(DeltaMaker, RoundTripsTypicalChanges) {
  const Bytes base = SigFileBuilder().version(0x00010000).apps(many_apps(500, 1)).build();
  struct Case {
    const char* what;
    Bytes new_file;
  } cases[] = {
      {"identical but for the version", SigFileBuilder().version(0x00010001).apps(many_apps(500, 1)).build()},
      {"records appended", SigFileBuilder().version(0x00010001).apps(many_apps(500, 1))
                               .categories({{1, "new"}}).build()},
      {"records inserted in front", SigFileBuilder().version(0x00010001).categories({{1, "new"}})
                                        .apps(many_apps(500, 1)).build()},
      {"entries renumbered", SigFileBuilder().version(0x00010001).apps(many_apps(500, 7)).build()},
      {"a much smaller file", SigFileBuilder().version(0x00010001).build()},
  };
  for (const Case& c : cases) {
    // The checks fail inside the helper, so the trace is what tells which case was running.
    SCOPED_TRACE(c.what);
    expect_round_trip(base, c.new_file);
  }
}

TEST(DeltaMaker, SmallFilesAndUnrelatedContent) {
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 rng(3);
  Bytes noise(5000);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  const Bytes small = SigFileBuilder().build();
  const Bytes big = SigFileBuilder().record(18, noise).build();
  // Going from small to big, the noise has no counterpart in the old file and the delta must carry
  // it; the other way round, most of the old file goes unused.
  expect_round_trip(small, big);
  expect_round_trip(big, small);
  expect_round_trip(small, small);
}

TEST(DeltaMaker, HeaderNamesBothVersionsAndAMovedRecordIsCheap) {
  const Bytes old_file = SigFileBuilder().version(0x00010002).apps(many_apps(2000, 1)).build();
  const Bytes new_file =
      SigFileBuilder().version(0x00010003).categories({{1, "x"}}).apps(many_apps(2000, 1)).build();
  const Bytes delta = make_delta(old_file, new_file);
  // Asserted first because the header reads below go up to byte 11 and would overrun a shorter
  // delta.
  ASSERT_GE(delta.size(), 33u);
  EXPECT_EQ(std::string(delta.begin(), delta.begin() + 4), "ZRND");
  // The new version comes first, at offset 4, and the old one follows at 8.
  EXPECT_EQ(test::load_u32_at(delta, 4), 0x00010003u);
  EXPECT_EQ(test::load_u32_at(delta, 8), 0x00010002u);
  std::size_t size = 0;
  expect_round_trip(old_file, new_file, &size);
  // 280 kB of applications shifted by one record: the delta stays small.
  EXPECT_LT(size, 2000u) << "delta of " << size << " bytes for " << new_file.size();
}

}  // namespace
}  // namespace zurin::produce
