// Catalogue queries on a large database: a name lookup by id that scans a
// 10k-entry table, list copies of 10k entries, and the walk of a large
// group-membership record. Each has a floor beside it (a bare id scan over
// the same entries, a memcpy of the same bytes) so the overhead of the query
// shows as a ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "produce/signature_writer.h"
#include "sigdb/format.h"
#include "zurin.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint32_t kEntries = 10000;
constexpr uint32_t kCategoriesPerGroup = 8;

// Categories 1..10k, groups 1..10k each listing 8 categories (group g lists
// 8g-7..8g), applications 1..10k.
zurin::Bytes build_file() {
  zurin::produce::SignatureModel m;
  for (uint32_t i = 1; i <= kEntries; ++i) {
    m.categories.push_back({i, "entry " + std::to_string(i), 0});
    m.groups.push_back({i, "entry " + std::to_string(i), 0});
    m.apps.push_back({i, "application " + std::to_string(i), i, ~i, 0});
    zurin::produce::MemberRow member{i, {}, 0};
    for (uint32_t c = 0; c < kCategoriesPerGroup; ++c) {
      member.categories.push_back((i - 1) * kCategoriesPerGroup + c + 1);
    }
    m.membership.push_back(member);
  }
  return zurin::produce::write_signature(m);
}

zurin_handle g_db = nullptr;

// The last id: every lookup scans the whole table.
void BM_CatNameByIdLast(benchmark::State& state) {
  char name[64];
  for (auto _ : state) {
    int r = zurin_get_catname_byid(g_db, kEntries, name);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(name);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntries);
}
BENCHMARK(BM_CatNameByIdLast);

void BM_AppInfoByIdLast(benchmark::State& state) {
  char name[128];
  uint32_t a1 = 0, a2 = 0;
  for (auto _ : state) {
    int r = zurin_get_appinfo_byid(g_db, kEntries, name, &a1, &a2);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(name);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntries);
}
BENCHMARK(BM_AppInfoByIdLast);

// Floor of the name lookup: the bare id comparisons over a copy of the table.
void BM_IdScanFloor(benchmark::State& state) {
  std::vector<zurin_named_entry> table(kEntries);
  uint32_t size = static_cast<uint32_t>(table.size() * sizeof table[0]);
  if (zurin_get_cat_list(g_db, table.data(), &size) != RESULT_OK) state.SkipWithError("list");
  for (auto _ : state) {
    const zurin_named_entry* found = nullptr;
    for (const zurin_named_entry& e : table) {
      if (e.id == kEntries) {
        found = &e;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntries);
}
BENCHMARK(BM_IdScanFloor);

void BM_CatListCopy(benchmark::State& state) {
  std::vector<unsigned char> dest(kEntries * sizeof(zurin_named_entry));
  for (auto _ : state) {
    uint32_t size = static_cast<uint32_t>(dest.size());
    int r = zurin_get_cat_list(g_db, dest.data(), &size);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dest.size()));
}
BENCHMARK(BM_CatListCopy);

void BM_AppListCopy(benchmark::State& state) {
  std::vector<unsigned char> dest(kEntries * sizeof(zurin_app_entry));
  for (auto _ : state) {
    uint32_t size = static_cast<uint32_t>(dest.size());
    int r = zurin_get_app_list(g_db, dest.data(), &size);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dest.size()));
}
BENCHMARK(BM_AppListCopy);

// Floor of the list copy: memcpy of as many bytes between two buffers.
void BM_MemcpyFloor(benchmark::State& state) {
  std::vector<unsigned char> src(kEntries * sizeof(zurin_named_entry), 7), dest(src.size());
  for (auto _ : state) {
    std::memcpy(dest.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_MemcpyFloor);

// The last category of the last group: the walk crosses the whole record,
// 10k entries of 40 bytes.
void BM_GroupWalkToLast(benchmark::State& state) {
  uint32_t group = 0;
  for (auto _ : state) {
    int r = zurin_get_groupid_bycatid(g_db, kEntries * kCategoriesPerGroup, &group);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(group);
  }
  if (group != kEntries) state.SkipWithError("wrong group");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEntries *
                          (8 + 4 * kCategoriesPerGroup));
}
BENCHMARK(BM_GroupWalkToLast);

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "zurin-query-bench.zrnl";
  const Bytes file = build_file();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size()) return 1;
  std::fclose(f);
  const int loaded = zurin_init(path.c_str(), &g_db);
  std::filesystem::remove(path);
  if (loaded != RESULT_OK) {
    std::fprintf(stderr, "cannot load the benchmark database (%d)\n", loaded);
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  zurin_shutdown(g_db);
  return 0;
}
