// One identification from version information over a few thousand rules.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "ident/md5.h"
#include "produce/file_writer.h"
#include "sigdb/format.h"
#include "zurin.h"

namespace {

using zurin::ident::md5_digest;
using Bytes = std::vector<unsigned char>;

// A signature file made of whole records, written and loaded for the length
// of one benchmark.
class BenchDb {
 public:
  // The rows go into the record as their in-memory bytes, with no conversion, so Entry must be
  // trivially copyable and laid out just as the file stores it.
  template <typename Entry>
  void table(uint16_t type, const std::vector<Entry>& rows) {
    const auto* p = reinterpret_cast<const uint8_t*>(rows.data());
    writer_.add_record(type, std::span<const uint8_t>(p, rows.size() * sizeof(Entry)));
  }

  // Call it after the last table(), since the file is built here from the records added so far.
  // The path is kept in path_ so that the destructor can remove the file.
  zurin_handle load() {
    const zurin::Bytes file = writer_.finish();
    path_ = (std::filesystem::temp_directory_path() / "zurin-ident-bench.zrnl").string();
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    zurin_handle h = nullptr;
    if (zurin_init(path_.c_str(), &h) != RESULT_OK) std::abort();
    return h;
  }

  // An empty path_ means load() never ran and there is nothing to remove.
  ~BenchDb() {
    if (!path_.empty()) std::remove(path_.c_str());
  }

 private:
  zurin::produce::SignatureFileWriter writer_{zurin::sigdb::kSignatureMagic};
  std::string path_;
};

// The text lands at byte 4, right behind the 32-bit id, so one template fills both entry types.
// Its length is not checked: the caller must keep it shorter than the text field, and the zeroed
// rest of the entry then terminates it.
template <typename Entry>
Entry text_entry(uint32_t id, const std::string& text) {
  Entry e{};
  e.id = id;
  std::memcpy(reinterpret_cast<char*>(&e) + 4, text.data(), text.size());
  return e;
}

// range(0) rules, every one a candidate; a third carry a string-1 id that
// the call does not match and are removed in the walk. Each string table has
// 500 entries and the call's strings are near their ends.
void BM_VersionInfo(benchmark::State& state) {
  using namespace zurin::sigdb;
  constexpr uint32_t kStrings = 500;
  std::vector<LongNameEntry> s1, s2, s3;
  std::vector<NamedEntry> s4;
  for (uint32_t n = 0; n < kStrings; ++n) {
    // Ids start at 1, so row n has id n + 1: "version string 490" is id 491, and 0 names no row.
    const std::string text = "version string " + std::to_string(n);
    s1.push_back(text_entry<LongNameEntry>(n + 1, text));
    s2.push_back(text_entry<LongNameEntry>(n + 1, text));
    s3.push_back(text_entry<LongNameEntry>(n + 1, text));
    s4.push_back(text_entry<NamedEntry>(n + 1, text));
  }
  std::vector<IdDigestEntry> digests(100);
  for (uint32_t n = 0; n < digests.size(); ++n) {
    const std::string src = "source " + std::to_string(n);
    digests[n].id = n + 1;
    md5_digest(src.data(), static_cast<uint32_t>(src.size()), digests[n].digest);
  }
  std::vector<KeyEntry> keys(100);
  for (uint32_t n = 0; n < keys.size(); ++n) {
    keys[n].id = n + 1;
    // The key's first four bytes hold n in the host's byte order, the same bytes the call passes
    // from its own uint32_t; the vector has zeroed the rest.
    std::memcpy(keys[n].key, &n, sizeof n);
  }
  std::vector<VersionRule> rules(static_cast<std::size_t>(state.range(0)));
  for (uint32_t k = 0; k < rules.size(); ++k) {
    // Id 7 is "version string 6", which the call never passes. With 1000 rules, k = 0, 3, ..., 999
    // gives 334 that carry it and 666 that do not. Digest and key 100 are the last rows of their
    // tables, "source 99" and n = 99, and the call supplies both.
    rules[k] = VersionRule{.app_id = k + 1,
                           .string1_id = k % 3 == 0 ? 7u : 0u,
                           .string3_id = 0,
                           .string4_id = 0,
                           .digest_id = 100,
                           .string2_id = 0,
                           .key_id = 100};
  }

  BenchDb db;
  db.table(RECORD_VERSIONINFO_STRING1, s1);
  db.table(RECORD_VERSIONINFO_STRING2, s2);
  db.table(RECORD_VERSIONINFO_STRING3, s3);
  db.table(RECORD_VERSIONINFO_STRING4, s4);
  db.table(RECORD_VERSIONINFO_DIGESTS, digests);
  db.table(RECORD_VERSIONINFO_KEYS, keys);
  db.table(RECORD_VERSIONINFO_RULES, rules);
  const zurin_handle h = db.load();

  const std::string text = "version string 490";
  const std::string src = "source 99";
  const uint32_t key = 99;
  for (auto _ : state) {
    uint32_t app_id = 0;
    const int r = zurin_get_appid_from_versioninfo(
        h, text.c_str(), text.c_str(), text.c_str(), text.c_str(), src.data(),
        static_cast<uint32_t>(src.size()), &key, sizeof key, &app_id);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(app_id);
  }
  // One item is one call, whatever the number of rules, so items per second is the identification
  // rate.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["rules"] = static_cast<double>(state.range(0));
  zurin_shutdown(h);
}
BENCHMARK(BM_VersionInfo)->Arg(1000)->Arg(4000);

}  // namespace

BENCHMARK_MAIN();
