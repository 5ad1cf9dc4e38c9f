// The old signature file that the delta fuzz targets patch: the bundled
// sample's shape in miniature, small enough to keep every input fast.
#pragma once

#include <cstdint>
#include <vector>

inline const std::vector<uint8_t>& fuzz_old_file() {
  static const std::vector<uint8_t> file = [] {
    std::vector<uint8_t> f(256);
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 37 + 11);
    f[0] = 'Z', f[1] = 'R', f[2] = 'N', f[3] = 'L';
    return f;
  }();
  return file;
}
