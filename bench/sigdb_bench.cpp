// The cost of a full load relative to reading the same bytes, so the
// loader's overhead shows as a ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "produce/file_writer.h"
#include "sigdb/crc32.h"
#include "sigdb/format.h"
#include "sigdb/engine_context.h"
#include "sigdb/loader.h"

namespace {

using zurin::sigdb::crc32_update;

// A signature file of `records` category records of 64 KiB each.
std::string write_big_file(int records) {
  zurin::produce::Bytes payload(68 * 1000);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<unsigned char>(i);
  zurin::produce::SignatureFileWriter writer(zurin::sigdb::kSignatureMagic);
  for (int r = 0; r < records; ++r) writer.add_record(zurin::sigdb::RECORD_CATEGORIES, payload);
  const zurin::produce::Bytes file = writer.finish();
  std::string path = "/tmp/zurin-bench-" + std::to_string(records) + ".zrnl";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  return path;
}

void BM_LoadFile(benchmark::State& state) {
  const std::string path = write_big_file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    zurin::sigdb::EngineContext* c = zurin::sigdb::engine_context_create();
    int r = zurin::sigdb::load_signature_file(path.c_str(), c);
    benchmark::DoNotOptimize(r);
    zurin::sigdb::engine_context_release(c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 68000);
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadFile)->Arg(16)->Arg(256);

// The floor: reading the same file into memory and nothing else.
void BM_ReadFileOnly(benchmark::State& state) {
  const std::string path = write_big_file(static_cast<int>(state.range(0)));
  std::vector<unsigned char> buf(static_cast<std::size_t>(state.range(0)) * 68006 + 64);
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::size_t n = std::fread(buf.data(), 1, buf.size(), f);
    benchmark::DoNotOptimize(n);
    std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 68000);
  std::remove(path.c_str());
}
BENCHMARK(BM_ReadFileOnly)->Arg(16)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
