// Benchmarks that time one piece of work in several forms (zurin's and its
// anchors') at several sizes, registered as <family>/<form>/<size> in
// milliseconds of real time.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zurin::bench {

template <typename Form, typename Run>
void register_forms(const std::string& family,
                    const std::vector<std::pair<const char*, Form>>& forms,
                    const std::vector<uint32_t>& sizes, double min_time, Run run) {
  for (const uint32_t size : sizes) {
    for (const auto& [name, form] : forms) {
      benchmark::RegisterBenchmark(
          (family + "/" + name + "/" + std::to_string(size)).c_str(),
          [run, form = form, size](benchmark::State& s) { run(s, form, size); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->MinTime(min_time);
    }
  }
}

}  // namespace zurin::bench
