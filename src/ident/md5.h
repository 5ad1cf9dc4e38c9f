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

// The same digest over input that arrives in pieces of any size, for inputs
// that are not one buffer (a file of any length, a stream). Feeding pieces
// one after the other gives the digest of their concatenation.
class Md5Stream {
 public:
  void update(const void* data, std::size_t length);
  // Writes the digest of everything fed so far; the stream is then spent.
  void finish(uint8_t* out);

 private:
  uint32_t state_[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
  uint64_t length_ = 0;  // bytes fed
  unsigned char pending_[64] = {};
  std::size_t pending_size_ = 0;  // always below 64
};

}  // namespace zurin::ident
