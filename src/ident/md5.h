// MD5 (RFC 1321) over a byte string in one call.
//
// All working state lives in the call's frame: nothing is shared between
// calls and nothing is allocated, so any thread may call it at any time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zurin::ident {

inline constexpr std::size_t kMd5Size = 16;

// Writes the 16-byte digest of the `length` bytes at `data` to `out` and
// returns `out`. `data` may be null when `length` is 0.
uint8_t* md5_digest(const void* data, uint32_t length, uint8_t* out);

}  // namespace zurin::ident
