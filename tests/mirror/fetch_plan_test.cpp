#include "mirror/fetch_plan.h"

#include <gtest/gtest.h>

#include "mirror/errors.h"

namespace zurin::mirror {
namespace {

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

TEST(FetchPlan, ChoosesTheCheapestWay) {
  auto idx = index_with({{1, 2, 100}, {2, 3, 100}, {3, 5, 100}, {1, 3, 500}, {3, 4, 10}, {4, 5, 10}});
  FetchPlan p = plan_fetch(idx, at(1), std::nullopt);
  ASSERT_EQ(p.kind, FetchPlan::Kind::deltas);
  ASSERT_EQ(p.chain.size(), 4u);  // 1-2-3-4-5 costs 220, 1-3-5 costs 600
  EXPECT_EQ(p.bytes(), 220u);

  EXPECT_EQ(plan_fetch(idx, at(5), std::nullopt).kind, FetchPlan::Kind::up_to_date);
  EXPECT_EQ(plan_fetch(idx, std::nullopt, std::nullopt).kind, FetchPlan::Kind::full);
  // A chain dearer than the full file, no chain, or a SIG whose bytes are not
  // the published ones: the full file.
  EXPECT_EQ(plan_fetch(index_with({{1, 5, 1000}}), at(1), std::nullopt).kind, FetchPlan::Kind::full);
  EXPECT_EQ(plan_fetch(index_with({{2, 5, 10}}), at(1), std::nullopt).kind, FetchPlan::Kind::full);
  EXPECT_EQ(plan_fetch(idx, CurrentFile{1, sha_of(2)}, std::nullopt).kind, FetchPlan::Kind::full);
  EXPECT_EQ(plan_fetch(idx, CurrentFile{5, sha_of(2)}, std::nullopt).kind, FetchPlan::Kind::full);
}

TEST(FetchPlan, RefusesRollback) {
  auto idx = index_with({}, 3);
  EXPECT_THROW(plan_fetch(idx, at(4), std::nullopt), Refused);
  FetchState newer{4, "2026-01-01T00:00:00Z", "", "", {}};
  EXPECT_THROW(plan_fetch(idx, at(1), newer), Refused);
  FetchState same_later{3, "2026-12-25T00:00:00Z", "", "", {}};
  EXPECT_THROW(plan_fetch(idx, at(1), same_later), Refused);
  FetchState older{2, "2027-01-01T00:00:00Z", "", "", {}};
  EXPECT_NO_THROW(plan_fetch(idx, at(1), older));
  EXPECT_THROW(plan_fetch(MirrorIndex{}, at(1), std::nullopt), Refused);
}

}  // namespace
}  // namespace zurin::mirror
