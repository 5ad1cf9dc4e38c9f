// The size-in/size-out copy of a whole table into a caller's buffer.
//
// On entry *size is the capacity of `dest` in bytes. The needed size is the
// table's byte length (count times entry size in unsigned 32-bit arithmetic;
// it cannot wrap, since the count was derived from a 32-bit payload length).
//  - It fits: exactly the needed bytes are copied as one block and *size is
//    left as the caller set it; bytes of `dest` past the needed size are not
//    touched.
//  - It does not fit, or `dest` is null and the rule refuses a null
//    destination: nothing is copied, *size becomes the needed size, and the
//    result is RESULT_BUFFER_TOO_SMALL.
#pragma once

#include <cstdint>
#include <span>

namespace zurin::query {

// How a null destination is answered. The four catalogue lists accept it
// when there is nothing to copy; the trusted-vendor list never does, and
// then writes *size without reading it.
enum class NullDestination {
  kTooSmallUnlessEmpty,
  kAlwaysTooSmall,
};

// RESULT_INVALID_ARGUMENT when `size` is null, else as described above.
int copy_list(const void* entries, uint32_t needed, void* dest, uint32_t* size,
              NullDestination rule);

template <typename Entry>
int copy_list(std::span<const Entry> entries, void* dest, uint32_t* size, NullDestination rule) {
  const uint32_t needed = static_cast<uint32_t>(entries.size()) * uint32_t{sizeof(Entry)};
  return copy_list(entries.data(), needed, dest, size, rule);
}

}  // namespace zurin::query
