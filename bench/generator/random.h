// The generator's random numbers: splitmix64, small and the same on every
// platform, so a seed always gives the same database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zurin::bench {

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}

  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // Uniform in [0, bound), bound > 0.
  uint32_t below(std::size_t bound) {
    return static_cast<uint32_t>(((next() >> 32) * static_cast<uint64_t>(bound)) >> 32);
  }

  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  void fill(void* into, std::size_t size) {
    auto* p = static_cast<uint8_t*>(into);
    for (std::size_t at = 0; at < size; at += 8) {
      const uint64_t v = next();
      std::memcpy(p + at, &v, size - at < 8 ? size - at : 8);
    }
  }

 private:
  uint64_t state_;
};

}  // namespace zurin::bench
