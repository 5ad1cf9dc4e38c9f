// The peak resident memory of a piece of work, over the process's memory
// when it starts: free heap memory goes back to the kernel first (so the
// work cannot reuse pages that are resident already), and the kernel's
// high-water mark (VmHWM) is reset to the current size (clear_refs 5), so
// earlier work does not count.
#pragma once

#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace zurin::bench {

inline uint64_t status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size()));
  }
  return 0;
}

// Bytes by which `work` raised the resident memory at its peak.
template <typename Work>
uint64_t peak_memory_of(Work work) {
  ::malloc_trim(0);
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const uint64_t baseline = status_kib("VmRSS");
  work();
  const uint64_t peak = status_kib("VmHWM");
  return peak > baseline ? (peak - baseline) * 1024 : 0;
}

}  // namespace zurin::bench
