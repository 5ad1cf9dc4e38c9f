// Little-endian field access. Every integer in a signature or delta file is
// little-endian and tables are used in place, so the host must be too.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "zurin uses signature tables in place and needs a little-endian host");

namespace zurin {

// Unaligned loads and stores: record headers and delta fields lie at any
// byte offset.
inline uint16_t load_u16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint32_t load_u32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline int32_t load_i32(const void* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store_u32(void* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

}  // namespace zurin
