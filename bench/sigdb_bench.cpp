// The cost of a full load relative to reading the same bytes, so the
// loader's overhead shows as a ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "sigdb/crc32.h"
#include "sigdb/engine_context.h"
#include "sigdb/loader.h"

namespace {

using zurin::sigdb::crc32_update;

// A signature file of `records` category records of 64 KiB each.
std::string write_big_file(int records) {
  std::vector<unsigned char> stream;
  // Both `SetBytesProcessed` calls repeat this 68,000, and the read buffer's 68,006 adds the
  // six-byte record header, so all of them change together.
  std::vector<unsigned char> payload(68 * 1000);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<unsigned char>(i);
  for (int r = 0; r < records; ++r) {
    unsigned char h[6] = {10, 0, 0, 0, 0, 0};
    zurin::store_u32(h + 2, static_cast<uint32_t>(payload.size()));
    stream.insert(stream.end(), h, h + 6);
    stream.insert(stream.end(), payload.begin(), payload.end());
  }
  // The closing record has type 0xFFFF and length zero. It goes into the stream before the
  // checksum is taken, so the CRC covers it too.
  const unsigned char end[6] = {0xFF, 0xFF, 0, 0, 0, 0};
  stream.insert(stream.end(), end, end + 6);
  // The other bytes of the 32-byte header stay zero. The CRC at offset 16 covers only the stream
  // after the header, which must therefore be complete by now.
  unsigned char header[32] = {'Z', 'R', 'N', 'L'};
  zurin::store_u32(header + 16, crc32_update(0, stream.data(), static_cast<uint32_t>(stream.size())));
  std::string path = "/tmp/zurin-bench-" + std::to_string(records) + ".zrnl";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(header, 1, 32, f);
  std::fwrite(stream.data(), 1, stream.size(), f);
  std::fclose(f);
  return path;
}

void BM_LoadFile(benchmark::State& state) {
  const std::string path = write_big_file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Each pass loads into a fresh context, so creating and releasing it is part of the measured
    // time.
    zurin::sigdb::EngineContext* c = zurin::sigdb::engine_context_create();
    int r = zurin::sigdb::load_signature_file(path.c_str(), c);
    benchmark::DoNotOptimize(r);
    zurin::sigdb::engine_context_release(c);
  }
  // Counts payload bytes only, exactly as `BM_ReadFileOnly` does, so the two rates can be divided
  // directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 68000);
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadFile)->Arg(16)->Arg(256);

// The floor: reading the same file into memory and nothing else.
void BM_ReadFileOnly(benchmark::State& state) {
  const std::string path = write_big_file(static_cast<int>(state.range(0)));
  // Beyond the records, the file holds a 32-byte header and a 6-byte end record, which the spare
  // 64 bytes cover: for 16 records, 1,088,134 bytes go into a buffer of 1,088,160.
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
