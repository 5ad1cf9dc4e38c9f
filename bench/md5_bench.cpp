// MD5 throughput and call rate: md5_digest beside OpenSSL's one-call MD5()
// over the same bytes. Names: md5/<implementation>/<bytes>; 32 bytes is the
// size of a typical subject string, 1 MiB measures the block function.
#include <benchmark/benchmark.h>

// MD5() is deprecated in OpenSSL 3 but is the one-call form to compare with.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_size.h"
#include "ident/md5.h"

namespace {

// One buffer for every run, made at the largest size before any runs, so
// that both implementations at every size read the same memory.
std::vector<unsigned char>& data() {
  static std::vector<unsigned char> bytes;
  return bytes;
}

void make_data(std::size_t size) {
  data().resize(size);
  for (std::size_t n = 0; n < size; ++n) data()[n] = static_cast<unsigned char>(n * 131 + 7);
}

template <typename Digest>
void run(benchmark::State& state, Digest digest) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const unsigned char* p = data().data();
  unsigned char out[16];
  for (auto _ : state) {
    digest(p, size, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void zurin_md5(const unsigned char* p, std::size_t n, unsigned char* out) {
  zurin::ident::md5_digest(p, static_cast<uint32_t>(n), out);
}

void openssl_md5(const unsigned char* p, std::size_t n, unsigned char* out) { MD5(p, n, out); }

void register_all() {
  const std::vector<int64_t> sizes =
      zurin::bench::sizes<int64_t>({32, 64, 4096, 1 << 20}, {32, 4096});
  make_data(static_cast<std::size_t>(sizes.back()));
  auto* z =
      benchmark::RegisterBenchmark("md5/zurin", [](benchmark::State& s) { run(s, zurin_md5); });
  auto* o =
      benchmark::RegisterBenchmark("md5/openssl", [](benchmark::State& s) { run(s, openssl_md5); });
  for (int64_t size : sizes) {
    z->Arg(size);
    o->Arg(size);
  }
}

}  // namespace

int main(int argc, char** argv) { return zurin::bench::run_benchmarks(argc, argv, register_all); }
