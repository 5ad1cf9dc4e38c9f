// Little-endian field access. Every integer in a signature or delta file is
// little-endian and tables are used in place, so the host must be too.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little,
              "zurin uses signature tables in place and needs a little-endian host");

namespace zurin {

// Unaligned loads and stores: record headers and delta fields lie at any
// byte offset. A fixed layout of little-endian fields (a struct with
// static_asserted offsets) loads and stores as its bytes.
template <typename T>
requires std::is_trivially_copyable_v<T>
inline T load_as(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
requires std::is_trivially_copyable_v<T>
inline void store_as(void* p, const T& v) { std::memcpy(p, &v, sizeof v); }

inline uint16_t load_u16(const void* p) { return load_as<uint16_t>(p); }
inline uint32_t load_u32(const void* p) { return load_as<uint32_t>(p); }
inline int32_t load_i32(const void* p) { return load_as<int32_t>(p); }
inline void store_u32(void* p, uint32_t v) { store_as(p, v); }

}  // namespace zurin
