// bzip2 streams for the fuzz targets: random bytes almost never pass bzip2's
// own checks, so the targets compress what they want the library to decode.
#pragma once

#include <bzlib.h>

#include <cstdint>
#include <vector>

// One bzip2 stream of `data` (block size 100k, the fastest), or empty.
inline std::vector<uint8_t> bzip2_compress(const uint8_t* data, std::size_t size) {
  std::vector<uint8_t> out(size + size / 100 + 600);
  auto length = static_cast<unsigned int>(out.size());
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                               const_cast<char*>(reinterpret_cast<const char*>(data)),
                               static_cast<unsigned int>(size), 1, 0, 0) != BZ_OK) {
    return {};
  }
  out.resize(length);
  return out;
}
