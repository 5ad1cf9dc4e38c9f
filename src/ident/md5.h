// MD5 (RFC 1321): over a byte string in one call, or fed in pieces.
//
// All working state lives in the call's frame or the caller's Md5 object:
// nothing is shared and nothing is allocated, so any thread may call it at
// any time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zurin::ident {

inline constexpr std::size_t kMd5Size = 16;

// Writes the 16-byte digest of the `length` bytes at `data` to `out` and
// returns `out`. `data` may be null when `length` is 0.
uint8_t* md5_digest(const void* data, uint32_t length, uint8_t* out);

// The chaining value between blocks.
struct Md5State {
  uint32_t h[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
};

// The same digest for input of any total size that arrives in pieces: the
// digest of the pieces joined, through the same block function.
class Md5 {
 public:
  void update(const void* data, std::size_t length);
  // Writes the 16-byte digest and starts over with an empty message.
  void finish(uint8_t* out);

 private:
  Md5State state_;
  uint64_t total_ = 0;  // bytes fed so far
  unsigned char buffer_[64];
  std::size_t buffered_ = 0;  // bytes of a partial block in buffer_
};

}  // namespace zurin::ident
