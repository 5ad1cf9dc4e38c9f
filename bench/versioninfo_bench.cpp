// Identification from version information on generated databases of three
// sizes (1,000, 10,000 and 100,000 rules; string tables, version digests and
// keys of a fifth as many entries, the names made from a word list so that
// many share their first word), on 1 and 8 threads, beside the anchor: one
// plain read pass over the bytes that each call must read (every entry of
// the six lookup tables up to the one that matches, or all of them, and the
// whole rule table).
//
// Names: versioninfo/zurin/<rules>/threads:<n> and
// versioninfo/read_pass/<rules>. Items are calls.
#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "bench_size.h"
#include "forms.h"
#include "generator/data_files.h"
#include "generator/database_files.h"
#include "ident/md5.h"
#include "sigdb/loaded_database.h"
#include "zurin.h"

namespace {

using namespace zurin::bench;
using zurin::sigdb::LoadedDatabase;

struct Span {
  const void* bytes;
  std::size_t size;
};

// One loaded database and the calls made on it, each with the spans of
// table bytes that it reads.
struct Workload {
  zurin_handle handle = nullptr;
  std::vector<VersionQuery> queries;
  std::vector<std::vector<Span>> reads;
};

// The bytes of `table` up to and including the first entry that `matches`
// holds for, or all of them.
template <typename Entry, typename Matches>
Span read_up_to_match(const Entry* table, uint32_t count, Matches matches) {
  uint32_t n = 0;
  while (n < count && !matches(table[n])) ++n;
  return {table, std::size_t{n < count ? n + 1 : count} * sizeof(Entry)};
}

template <typename Entry>
Span string_span(const Entry* table, uint32_t count, const std::string& text) {
  return read_up_to_match(table, count, [&](const Entry& e) {
    const char* field = reinterpret_cast<const char*>(&e) + 4;
    return std::strncmp(field, text.c_str(), sizeof(Entry) - 4) == 0;
  });
}

std::vector<Span> spans_of(const LoadedDatabase& db, const VersionQuery& q) {
  uint8_t digest[16];
  zurin::ident::md5_digest(q.digest_source.data(), static_cast<uint32_t>(q.digest_source.size()),
                           digest);
  return {
      read_up_to_match(db.version_digests, db.version_digest_count,
                       [&](const auto& e) { return std::memcmp(e.digest, digest, 16) == 0; }),
      read_up_to_match(
          db.version_keys, db.version_key_count,
          [&](const auto& e) { return std::memcmp(e.key, q.key.data(), q.key.size()) == 0; }),
      string_span(db.products, db.product_count, q.product),
      string_span(db.file_names, db.file_name_count, q.file_name),
      string_span(db.file_versions, db.file_version_count, q.file_version),
      string_span(db.companies, db.company_count, q.company),
      {db.version_rules, std::size_t{db.version_rule_count} * sizeof(zurin::sigdb::VersionRule)},
  };
}

// Every thread of a benchmark asks for its workload as it starts, so the
// first one of them may load it while the others wait; benchmarks of other
// sizes never run at the same time, so the one returned stays in place for
// the whole benchmark.
Workload& workload(uint32_t rules) {
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  static std::vector<std::pair<uint32_t, Workload>> loaded;
  if (!loaded.empty() && loaded.back().first == rules) return loaded.back().second;
  // One database is loaded at a time per process: release the previous one.
  if (!loaded.empty()) zurin_shutdown(loaded.back().second.handle);
  loaded.clear();
  loaded.emplace_back(rules, Workload{});
  Workload& w = loaded.back().second;

  const DatabaseShape shape = shape_for_versioninfo(rules);
  const Database db = generate_database(shape);
  const std::string path =
      cached_file("versioninfo-" + shape_name(shape) + ".zrnl", [&] { return signature_file(db); });
  if (zurin_init(path.c_str(), &w.handle) != RESULT_OK) std::abort();
  // Calls for rules spread over the table; one in four with a product name
  // that matches nothing, as for software the database does not know, though
  // its first word is a known vendor's.
  for (uint32_t n = 0; n < 512; ++n) {
    VersionQuery q = query_for_rule(db, static_cast<uint32_t>((uint64_t{n} * 7919) % rules));
    if (n % 4 == 3) {
      const std::string& known = db.model.products[n % db.model.products.size()].name;
      q.product = known.substr(0, known.find(' ')) + " Unlisted " + std::to_string(n);
    }
    w.reads.push_back(spans_of(*reinterpret_cast<const LoadedDatabase*>(w.handle), q));
    w.queries.push_back(std::move(q));
  }
  return w;
}

void BM_VersionInfo(benchmark::State& state) {
  const Workload& w = workload(static_cast<uint32_t>(state.range(0)));
  std::size_t n = static_cast<std::size_t>(state.thread_index()) * 61;
  for (auto _ : state) {
    const VersionQuery& q = w.queries[n++ % w.queries.size()];
    uint32_t app_id = 0;
    const int r = zurin_get_appid_from_versioninfo(
        w.handle, q.product.c_str(), q.company.c_str(), q.file_name.c_str(), q.file_version.c_str(),
        q.digest_source.data(), static_cast<uint32_t>(q.digest_source.size()), q.key.data(),
        static_cast<uint32_t>(q.key.size()), &app_id);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(app_id);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The floor: every byte the call reads, summed as 64-bit words into four
// sums, so that the additions keep up with the loads and only the reading
// sets the pace.
void BM_ReadPass(benchmark::State& state) {
  const Workload& w = workload(static_cast<uint32_t>(state.range(0)));
  std::size_t n = 0, bytes = 0;
  for (auto _ : state) {
    uint64_t sum[4] = {0, 0, 0, 0};
    for (const Span& span : w.reads[n++ % w.reads.size()]) {
      bytes += span.size;
      const auto* p = static_cast<const unsigned char*>(span.bytes);
      for (std::size_t at = 0; at + 32 <= span.size; at += 32) {
        uint64_t words[4];
        std::memcpy(words, p + at, sizeof words);
        for (int k = 0; k < 4; ++k) sum[k] += words[k];
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void register_all() {
  for (const int64_t rules : sizes<int64_t>({1000, 10000, 100000}, {1000})) {
    benchmark::RegisterBenchmark("versioninfo/zurin", BM_VersionInfo)
        ->Arg(rules)
        ->Threads(1)
        ->Threads(8)
        ->UseRealTime()
        ->MinTime(small_run() ? 0.01 : 0.3);
    benchmark::RegisterBenchmark("versioninfo/read_pass", BM_ReadPass)
        ->Arg(rules)
        ->UseRealTime()
        ->MinTime(small_run() ? 0.01 : 0.3);
  }
}

}  // namespace

int main(int argc, char** argv) { return zurin::bench::run_benchmarks(argc, argv, register_all); }
