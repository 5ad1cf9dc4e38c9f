// CRC-32 throughput: crc32_update as dispatched, each of its kernels, and the
// anchors zlib crc32() and ISA-L crc32_gzip_refl() over the same bytes; and
// "memory_read", a pass that only reads the bytes, which is the ceiling of
// any checksum once the buffer is larger than the caches.
//
// Names: crc32/<implementation>/<bytes>. The anchors compute the common
// CRC-32 (with its inversions), which costs the same as the bare register
// update.
#include <benchmark/benchmark.h>
#include <isa-l/crc.h>
#include <zlib.h>

#include <immintrin.h>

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

// One buffer for every run, made at the largest size before any runs, so
// that every implementation at every size reads the same bytes in the same
// memory. (Growing it on demand gave the first implementation's small sizes
// a buffer of their own, whose placement in the caches differs.)
std::vector<unsigned char>& data() {
  static std::vector<unsigned char> bytes;
  return bytes;
}

void make_data(std::size_t size) {
  data().resize(size);
  uint32_t x = 1;
  for (auto& b : data()) b = static_cast<unsigned char>((x = x * 1664525u + 1013904223u) >> 24);
}

using CrcFunction = std::function<uint32_t(const unsigned char*, std::size_t)>;

// Reads every byte once: XORs 32-byte words into four registers, asking for
// the lines 4 KiB ahead as the folding kernels do. Needs AVX2, which every
// CPU with the wide kernel has; elsewhere it is not registered.
__attribute__((target("avx2"))) uint32_t read_pass(const unsigned char* p, std::size_t n) {
  __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
  std::size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    __builtin_prefetch(p + i + 4096);
    __builtin_prefetch(p + i + 4096 + 64);
    a = _mm256_xor_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
    b = _mm256_xor_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
    c = _mm256_xor_si256(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 64)));
    d = _mm256_xor_si256(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 96)));
  }
  uint32_t tail = 0;
  for (; i < n; ++i) tail ^= p[i];
  const __m256i x = _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
  return static_cast<uint32_t>(_mm256_extract_epi32(x, 0)) ^ tail;
}

void run(benchmark::State& state, const CrcFunction& crc) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const unsigned char* p = data().data();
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
  if (__builtin_cpu_supports("avx2")) impls.emplace_back("memory_read", read_pass);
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
  make_data(static_cast<std::size_t>(sizes.back()));
  for (const auto& [name, fn] : impls) {
    auto* b = benchmark::RegisterBenchmark(("crc32/" + name).c_str(),
                                           [fn = fn](benchmark::State& s) { run(s, fn); });
    for (int64_t size : sizes) b->Arg(size);
  }
}

}  // namespace

int main(int argc, char** argv) { return zurin::bench::run_benchmarks(argc, argv, register_all); }
