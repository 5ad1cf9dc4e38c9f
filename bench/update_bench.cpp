// Delta reconstruction of a 10 MiB signature file with a typical delta (one
// byte in 4096 changed, 64 KiB appended), against the floor of decompressing
// its payload alone, and a full zurin_sig_patch through files. Throughput is
// in bytes of the new file.
#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "sigdb/crc32.h"
#include "update/delta_reconstruct.h"
#include "zurin.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kOldSize = 10u << 20;
constexpr std::size_t kAppended = 64u << 10;

void put_i32(Bytes& out, uint32_t v) {
  unsigned char b[4];
  zurin::store_u32(b, v);
  out.insert(out.end(), b, b + 4);
}

// A file of the given magic: header, then `stream`, with its checksum.
Bytes with_header(const char (&magic)[5], uint32_t version, uint32_t base, const Bytes& stream) {
  Bytes file(32, 0);
  std::copy(magic, magic + 4, file.begin());
  zurin::store_u32(file.data() + 4, version);
  zurin::store_u32(file.data() + 8, base);
  zurin::store_u32(file.data() + 16, zurin::sigdb::crc32_update(0, stream.data(),
                                                                uint32_t(stream.size())));
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

struct Fixture {
  Bytes old_file, new_file, payload, delta_file;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture x;
    // Table-like content: numbered names, as a signature file holds.
    Bytes stream;
    for (uint32_t i = 0; stream.size() < kOldSize - 32; ++i) {
      put_i32(stream, i);
      std::string name = "Application name " + std::to_string(i * 2654435761u);
      name.resize(64, '\0');
      stream.insert(stream.end(), name.begin(), name.end());
    }
    stream.resize(kOldSize - 32);
    x.old_file = with_header("ZRNL", 0x00010000u, 0, stream);
    x.new_file = x.old_file;
    for (std::size_t i = 32; i < x.new_file.size(); i += 4096) x.new_file[i] ^= 0x5A;
    for (std::size_t i = 0; i < kAppended; ++i) x.new_file.push_back(uint8_t(i * 7));

    // One triple: diff over the old length, extra for the appended bytes.
    const auto common = uint32_t(x.old_file.size());
    const auto extra = uint32_t(x.new_file.size() - common);
    Bytes body;
    for (uint32_t v : {12u, common, extra, common + extra, common, extra, 0u}) put_i32(body, v);
    for (std::size_t i = 0; i < common; ++i) body.push_back(uint8_t(x.new_file[i] - x.old_file[i]));
    body.insert(body.end(), x.new_file.begin() + common, x.new_file.end());

    Bytes compressed(body.size() + body.size() / 100 + 600);
    auto length = unsigned(compressed.size());
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(compressed.data()), &length,
                                 reinterpret_cast<char*>(body.data()), unsigned(body.size()), 9,
                                 0, 0) != BZ_OK) {
      std::abort();
    }
    compressed.resize(length);
    put_i32(compressed, uint32_t(body.size()));
    x.payload = compressed;
    x.delta_file = with_header("ZRND", 0x00010001u, 0x00010000u, x.payload);
    return x;
  }();
  return f;
}

void set_throughput(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture().new_file.size()));
  state.counters["delta_bytes"] = double(fixture().delta_file.size());
}

// The floor: decompressing the delta body and nothing else.
void BM_DecompressOnly(benchmark::State& state) {
  const Fixture& f = fixture();
  Bytes body(zurin::load_u32(f.payload.data() + f.payload.size() - 4));
  for (auto _ : state) {
    auto length = unsigned(body.size());
    int r = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(body.data()), &length,
                                       const_cast<char*>(reinterpret_cast<const char*>(f.payload.data())),
                                       unsigned(f.payload.size() - 4), 0, 0);
    benchmark::DoNotOptimize(r);
  }
  set_throughput(state);
}
BENCHMARK(BM_DecompressOnly)->Unit(benchmark::kMillisecond);

void BM_DeltaReconstruct(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto r = zurin::update::delta_reconstruct(f.payload.data(), uint32_t(f.payload.size()),
                                              f.old_file.data(), uint32_t(f.old_file.size()));
    if (!r || r->size != f.new_file.size()) state.SkipWithError("reconstruction failed");
    benchmark::DoNotOptimize(r);
  }
  set_throughput(state);
}
BENCHMARK(BM_DeltaReconstruct)->Unit(benchmark::kMillisecond);

void write(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Reading both files, checking them, reconstructing and writing the result.
void BM_SigPatch(benchmark::State& state) {
  std::string dir = "/tmp/zurin-bench-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) std::abort();
  const std::string sig = dir + "/sig", delta = dir + "/delta", out = dir + "/out";
  write(sig, fixture().old_file);
  write(delta, fixture().delta_file);
  for (auto _ : state) {
    if (zurin_sig_patch(sig.c_str(), delta.c_str(), out.c_str()) != RESULT_OK) {
      state.SkipWithError("patch failed");
    }
  }
  set_throughput(state);
  for (const std::string& p : {sig, delta, out}) std::remove(p.c_str());
  std::remove(dir.c_str());
}
BENCHMARK(BM_SigPatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
