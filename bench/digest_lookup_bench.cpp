// Application-digest lookups: zurin_get_appid beside glibc bsearch() with a
// memcmp comparator, over the same loaded table in the same memory, on 1 and
// 8 threads. Probes are random digests, half in the table and half not, in
// random order so that no search path stays cached from one call to the next.
//
// Names: lookup/<zurin|bsearch>/<entries>/threads:<n>.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bench_size.h"
#include "produce/file_writer.h"
#include "sigdb/format.h"
#include "sigdb/loaded_database.h"
#include "zurin.h"

namespace {

using zurin::sigdb::DigestEntry;
using Digest = std::array<uint8_t, 16>;

constexpr std::size_t kProbes = 1 << 16;

// The one loaded database: a table of `entries` random digests, and probes.
// A process holds one database at a time, so a benchmark of another size
// replaces it.
struct LoadedTable {
  int64_t entries = -1;
  zurin_handle handle = nullptr;
  const DigestEntry* table = nullptr;
  uint32_t count = 0;
  std::vector<Digest> probes;
};
LoadedTable g_loaded;

std::string write_table_file(const std::vector<DigestEntry>& rows) {
  zurin::produce::SignatureFileWriter writer(zurin::sigdb::kSignatureMagic);
  const auto* p = reinterpret_cast<const uint8_t*>(rows.data());
  writer.add_record(zurin::sigdb::RECORD_APP_DIGESTS,
                    std::span<const uint8_t>(p, rows.size() * sizeof(DigestEntry)));
  const zurin::Bytes file = writer.finish();
  const std::string path =
      (std::filesystem::temp_directory_path() / "zurin-lookup-bench.zrnl").string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  return path;
}

void load(int64_t entries) {
  if (g_loaded.entries == entries) return;
  if (g_loaded.handle != nullptr) zurin_shutdown(g_loaded.handle);
  std::mt19937_64 rng(static_cast<uint64_t>(entries));
  std::vector<DigestEntry> rows(static_cast<std::size_t>(entries));
  for (std::size_t n = 0; n < rows.size(); ++n) {
    for (int w = 0; w < 2; ++w) {
      const uint64_t x = rng();
      std::memcpy(rows[n].digest + 8 * w, &x, 8);
    }
    rows[n].id = static_cast<uint32_t>(n + 1);
  }
  std::sort(rows.begin(), rows.end(), [](const DigestEntry& a, const DigestEntry& b) {
    return std::memcmp(a.digest, b.digest, 16) < 0;
  });
  g_loaded.probes.resize(kProbes);
  for (std::size_t n = 0; n < kProbes; ++n) {
    if (n % 2 == 0) {
      std::memcpy(g_loaded.probes[n].data(), rows[rng() % rows.size()].digest, 16);
    } else {
      for (uint8_t& b : g_loaded.probes[n]) b = static_cast<uint8_t>(rng());
    }
  }
  std::shuffle(g_loaded.probes.begin(), g_loaded.probes.end(), rng);
  const std::string path = write_table_file(rows);
  rows = {};
  if (zurin_init(path.c_str(), &g_loaded.handle) != RESULT_OK) std::abort();
  std::remove(path.c_str());
  // The handle is the loaded context: the anchor searches the same table.
  const auto* db = reinterpret_cast<const zurin::sigdb::LoadedDatabase*>(g_loaded.handle);
  g_loaded.table = db->app_digests;
  g_loaded.count = db->app_digest_count;
  g_loaded.entries = entries;
}

int compare_digest(const void* key, const void* entry) {
  return std::memcmp(key, static_cast<const DigestEntry*>(entry)->digest, 16);
}

template <bool kZurin>
void lookup(benchmark::State& state) {
  if (state.thread_index() == 0) load(state.range(0));
  // Other threads read g_loaded after the start barrier of the loop.
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919;
  for (auto _ : state) {
    const uint8_t* probe = g_loaded.probes[i++ % kProbes].data();
    uint32_t id = 0;
    if constexpr (kZurin) {
      benchmark::DoNotOptimize(zurin_get_appid(g_loaded.handle, probe, &id));
    } else {
      const auto* found = static_cast<const DigestEntry*>(
          std::bsearch(probe, g_loaded.table, g_loaded.count, sizeof(DigestEntry), compare_digest));
      if (found != nullptr) id = found->id;
    }
    benchmark::DoNotOptimize(id);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["entries"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kAvgThreads);
}

void register_all() {
  const std::vector<int64_t> sizes = zurin::bench::sizes<int64_t>({1000, 100000, 10000000}, {1000});
  for (int64_t size : sizes) {
    for (int threads : {1, 8}) {
      benchmark::RegisterBenchmark("lookup/zurin", lookup<true>)
          ->Arg(size)
          ->Threads(threads)
          ->UseRealTime();
      benchmark::RegisterBenchmark("lookup/bsearch", lookup<false>)
          ->Arg(size)
          ->Threads(threads)
          ->UseRealTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int status = zurin::bench::run_benchmarks(argc, argv, register_all);
  if (g_loaded.handle != nullptr) zurin_shutdown(g_loaded.handle);
  return status;
}
