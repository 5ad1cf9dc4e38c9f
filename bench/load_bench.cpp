// Loading a generated signature file that is in the page cache: zurin_init
// and zurin_shutdown, with transparent huge pages and with them refused to
// the process (prctl PR_SET_THP_DISABLE), beside the anchor, one fread of the
// whole file into one fresh malloc buffer.
//
// Names: load/<form>/<MiB>, form zurin, zurin_no_thp or fread. Counters:
// peak_over_file_MiB, the peak resident memory of one load over the process's
// baseline, less the file's size.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_size.h"
#include "forms.h"
#include "generator/data_files.h"
#include "generator/database_files.h"
#include "peak_memory.h"
#include "zurin.h"

namespace {

using namespace zurin::bench;

std::string file_of(uint32_t mib) {
  const DatabaseShape shape = shape_for_file_size(uint64_t{mib} << 20);
  return cached_file("load-" + shape_name(shape) + ".zrnl",
                     [&] { return signature_file(generate_database(shape)); });
}

uint64_t size_of(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return static_cast<uint64_t>(size);
}

void load_once(const std::string& path, benchmark::State& state) {
  zurin_handle h = nullptr;
  if (zurin_init(path.c_str(), &h) != RESULT_OK) state.SkipWithError("load failed");
  zurin_shutdown(h);
}

void read_once(const std::string& path, uint64_t size, benchmark::State& state) {
  void* buffer = std::malloc(size);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (buffer == nullptr || f == nullptr || std::fread(buffer, 1, size, f) != size) {
    state.SkipWithError("read failed");
  }
  benchmark::DoNotOptimize(buffer);
  if (f != nullptr) std::fclose(f);
  std::free(buffer);
}

enum class Form { kZurin, kZurinNoThp, kFread };

void run(benchmark::State& state, Form form, uint32_t mib) {
  const std::string path = file_of(mib);
  const uint64_t size = size_of(path);
  if (form == Form::kZurinNoThp) ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
  const auto once = [&] {
    if (form == Form::kFread) {
      read_once(path, size, state);
    } else {
      load_once(path, state);
    }
  };
  const uint64_t peak = peak_memory_of(once);
  for (auto _ : state) once();
  if (form == Form::kZurinNoThp) ::prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["peak_over_file_MiB"] =
      (static_cast<double>(peak) - static_cast<double>(size)) / (1 << 20);
}

void register_all() {
  register_forms<Form>(
      "load",
      {{"zurin", Form::kZurin}, {"zurin_no_thp", Form::kZurinNoThp}, {"fread", Form::kFread}},
      sizes<uint32_t>({16, 64, 256}, {4}), small_run() ? 0.01 : 0.5, run);
}

}  // namespace

int main(int argc, char** argv) { return zurin::bench::run_benchmarks(argc, argv, register_all); }
