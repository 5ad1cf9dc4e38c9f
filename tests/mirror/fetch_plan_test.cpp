/*
 * Tests how an update is chosen: nothing to do, a chain of deltas, the whole file, or a refusal.
 * Hand-built indexes go to plan_fetch together with the file at hand and the state accepted
 * before. A plan comes back as a value, a refusal as an exception that status_of turns into a
 * number.
 */
#include "mirror/fetch_plan.h"

#include <gtest/gtest.h>

#include "failure.h"

namespace zurin::mirror {
namespace {

// A made-up digest of 64 characters whose last one depends on v: 1 gives b, 5 gives f. It repeats
// every 8 versions, and 6 and 7 give g and h, which are not hex digits.
std::string sha_of(uint32_t v) { return std::string(63, '0') + static_cast<char>('a' + (v & 7)); }

// Versions 1..5 of 1000 bytes; deltas as given (from, to, size).
MirrorIndex index_with(std::initializer_list<std::tuple<uint32_t, uint32_t, uint64_t>> deltas,
                       uint32_t last = 5) {
  MirrorIndex i;
  i.published = "2026-12-24T15:00:00Z";
  for (uint32_t v = 1; v <= last; ++v) {
    VersionEntry e;
    e.version = v;
    e.file = signature_file_name(v);
    e.size = 1000;
    e.sha256 = sha_of(v);
    i.versions.push_back(e);
  }
  for (auto [from, to, size] : deltas) {
    DeltaEntry d;
    d.from = from;
    d.to = to;
    d.size = size;
    d.file = delta_file_name(from, to);
    d.sha256 = sha_of(to);
    i.deltas.push_back(d);
  }
  return i;
}

CurrentFile at(uint32_t v) { return CurrentFile{v, sha_of(v)}; }

// A tie goes to the full file: the single delta 1-5 of 1000 bytes costs as much as version 5
// itself, and full is expected.
TEST(FetchPlan, ChoosesTheCheapestWay) {
  auto idx =
      index_with({{1, 2, 100}, {2, 3, 100}, {3, 5, 100}, {1, 3, 500}, {3, 4, 10}, {4, 5, 10}});
  FetchPlan p = plan_fetch(idx, at(1), std::nullopt);
  ASSERT_EQ(p.kind, FetchPlan::Kind::deltas);
  ASSERT_EQ(p.chain.size(), 4u);  // 1-2-3-4-5 costs 220, 1-3-5 costs 600
  EXPECT_EQ(p.bytes(), 220u);

  EXPECT_EQ(plan_fetch(idx, at(5), std::nullopt).kind, FetchPlan::Kind::up_to_date);
  EXPECT_EQ(plan_fetch(idx, std::nullopt, std::nullopt).kind, FetchPlan::Kind::full);
  // A chain dearer than the full file, no chain, or a SIG whose bytes are not
  // the published ones: the full file.
  EXPECT_EQ(plan_fetch(index_with({{1, 5, 1000}}), at(1), std::nullopt).kind,
            FetchPlan::Kind::full);
  EXPECT_EQ(plan_fetch(index_with({{2, 5, 10}}), at(1), std::nullopt).kind, FetchPlan::Kind::full);
  EXPECT_EQ(plan_fetch(idx, CurrentFile{1, sha_of(2)}, std::nullopt).kind, FetchPlan::Kind::full);
  // Having the newest number is not enough to be up to date: the digest must match too.
  EXPECT_EQ(plan_fetch(idx, CurrentFile{5, sha_of(2)}, std::nullopt).kind, FetchPlan::Kind::full);
}

FetchState accepted(uint32_t version, const std::string& published) {
  FetchState s;
  s.version = version;
  s.published = published;
  return s;
}

// Refusals are exit status 1, as every refusal of the program.
int status_of(const MirrorIndex& idx, std::optional<CurrentFile> current,
              std::optional<FetchState> state) {
  try {
    plan_fetch(idx, current, state);
  } catch (const cli::Failure& f) {
    return f.status();
  }
  return 0;
}

TEST(FetchPlan, RefusesRollback) {
  auto idx = index_with({}, 3);
  EXPECT_EQ(status_of(idx, at(4), std::nullopt), cli::kExitNo);
  EXPECT_EQ(status_of(idx, at(1), accepted(4, "2026-01-01T00:00:00Z")), cli::kExitNo);
  // The index offers the accepted version 3 again but with an earlier publication time, so it is
  // older than one already taken.
  EXPECT_EQ(status_of(idx, at(1), accepted(3, "2026-12-25T00:00:00Z")), cli::kExitNo);
  // A later accepted time does not matter once the index offers a higher version, 3 over 2.
  EXPECT_EQ(status_of(idx, at(1), accepted(2, "2027-01-01T00:00:00Z")), 0);
  EXPECT_EQ(status_of(MirrorIndex{}, at(1), std::nullopt), cli::kExitNo);
}

}  // namespace
}  // namespace zurin::mirror
