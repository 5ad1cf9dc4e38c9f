// Byte strings as the program's side builds them (the writers of
// src/produce, the delta engine of src/delta, tests and benchmarks), and
// little-endian appends. The library itself holds bytes in MemBlocks.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zurin {

using Bytes = std::vector<uint8_t>;
using Digest = std::array<uint8_t, 16>;

inline void append_bytes(Bytes& out, std::span<const uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void append_u16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void append_u32(Bytes& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace zurin
