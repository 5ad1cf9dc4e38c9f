// CRC-32 throughput: crc32_update as dispatched, each of its kernels, and the
// anchors zlib crc32() and ISA-L crc32_gzip_refl() over the same bytes.
//
// Names: crc32/<implementation>/<bytes>. The anchors compute the common
// CRC-32 (with its inversions), which costs the same as the bare register
// update.
#include <benchmark/benchmark.h>
#include <isa-l/crc.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_size.h"
#include "sigdb/crc32.h"
#include "sigdb/crc32_kernels.h"

namespace {

using zurin::sigdb::Crc32KernelId;

// One buffer for all runs of a size, so that every implementation reads the
// same bytes in the same memory.
const std::vector<unsigned char>& data_of(std::size_t size) {
  static std::vector<unsigned char> data;
  if (data.size() < size) {
    data.resize(size);
    uint32_t x = 1;
    for (auto& b : data) b = static_cast<unsigned char>((x = x * 1664525u + 1013904223u) >> 24);
  }
  return data;
}

using CrcFunction = std::function<uint32_t(const unsigned char*, std::size_t)>;

void run(benchmark::State& state, const CrcFunction& crc) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const unsigned char* p = data_of(size).data();
  for (auto _ : state) {
    uint32_t v = crc(p, size);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void register_all() {
  std::vector<std::pair<std::string, CrcFunction>> impls = {
      {"zurin",
       [](const unsigned char* p, std::size_t n) {
         return zurin::sigdb::crc32_update(0, p, static_cast<uint32_t>(n));
       }},
      {"zlib",
       [](const unsigned char* p, std::size_t n) {
         return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n)));
       }},
      {"isal", [](const unsigned char* p, std::size_t n) { return crc32_gzip_refl(0, p, n); }},
  };
  // Each kernel on its own; "zurin_table" is the portable slicing-by-8 form.
  for (Crc32KernelId id : zurin::sigdb::kCrc32KernelIds) {
    if (!zurin::sigdb::crc32_kernel_available(id)) continue;
    const zurin::sigdb::Crc32Kernel kernel = zurin::sigdb::crc32_kernel(id);
    impls.emplace_back(std::string("zurin_") + zurin::sigdb::crc32_kernel_name(id),
                       [kernel](const unsigned char* p, std::size_t n) {
                         return kernel(0, p, static_cast<uint32_t>(n));
                       });
  }
  const std::vector<int64_t> sizes =
      zurin::bench::sizes<int64_t>({64, 4096, 1 << 20, int64_t{256} << 20}, {64, 4096});
  for (const auto& [name, fn] : impls) {
    auto* b = benchmark::RegisterBenchmark(("crc32/" + name).c_str(),
                                           [fn = fn](benchmark::State& s) { run(s, fn); });
    for (int64_t size : sizes) b->Arg(size);
  }
}

}  // namespace

int main(int argc, char** argv) { return zurin::bench::run_benchmarks(argc, argv, register_all); }
