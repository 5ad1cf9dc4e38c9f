// The size switch every benchmark program honours: with ZURIN_BENCH_SMALL
// set to anything but "" or "0", each program registers only small inputs,
// so that CI can run every benchmark once in seconds.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace zurin::bench {

inline bool small_run() {
  const char* v = std::getenv("ZURIN_BENCH_SMALL");
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

// `full` normally, `small` under ZURIN_BENCH_SMALL.
template <typename T>
std::vector<T> sizes(std::initializer_list<T> full, std::initializer_list<T> small) {
  return small_run() ? std::vector<T>(small) : std::vector<T>(full);
}

// main() of a program that registers its benchmarks at run time (sizes
// chosen above): `register_all`, then the usual Google Benchmark run.
inline int run_benchmarks(int argc, char** argv, void (*register_all)()) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace zurin::bench
