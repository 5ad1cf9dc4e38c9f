#include "ident/md5.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"

namespace zurin::ident {
namespace {

constexpr std::size_t kBlockSize = 64;
// The last block keeps 8 bytes for the message length in bits.
constexpr std::size_t kLengthFieldOffset = kBlockSize - 8;

struct State {
  uint32_t a = 0x67452301u;
  uint32_t b = 0xEFCDAB89u;
  uint32_t c = 0x98BADCFEu;
  uint32_t d = 0x10325476u;
};

constexpr uint32_t rotl(uint32_t x, int s) {
  return (x << s) | (x >> (32 - s));
}

// The four auxiliary functions, in the forms that need fewest operations.
constexpr uint32_t f(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
constexpr uint32_t g(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
constexpr uint32_t h(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
constexpr uint32_t i(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// One step: a = b + ((a + fn(b, c, d) + word + constant) <<< s).
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
inline void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t word,
                 uint32_t constant, int s) {
  a = b + rotl(a + Fn(b, c, d) + word + constant, s);
}

void transform(State& st, const unsigned char* block) {
  uint32_t x[16];
  for (std::size_t n = 0; n < 16; ++n) x[n] = load_u32(block + 4 * n);
  uint32_t a = st.a, b = st.b, c = st.c, d = st.d;

  // Round 1: words in order, shifts 7 12 17 22.
  step<f>(a, b, c, d, x[0], 0xD76AA478u, 7);
  step<f>(d, a, b, c, x[1], 0xE8C7B756u, 12);
  step<f>(c, d, a, b, x[2], 0x242070DBu, 17);
  step<f>(b, c, d, a, x[3], 0xC1BDCEEEu, 22);
  step<f>(a, b, c, d, x[4], 0xF57C0FAFu, 7);
  step<f>(d, a, b, c, x[5], 0x4787C62Au, 12);
  step<f>(c, d, a, b, x[6], 0xA8304613u, 17);
  step<f>(b, c, d, a, x[7], 0xFD469501u, 22);
  step<f>(a, b, c, d, x[8], 0x698098D8u, 7);
  step<f>(d, a, b, c, x[9], 0x8B44F7AFu, 12);
  step<f>(c, d, a, b, x[10], 0xFFFF5BB1u, 17);
  step<f>(b, c, d, a, x[11], 0x895CD7BEu, 22);
  step<f>(a, b, c, d, x[12], 0x6B901122u, 7);
  step<f>(d, a, b, c, x[13], 0xFD987193u, 12);
  step<f>(c, d, a, b, x[14], 0xA679438Eu, 17);
  step<f>(b, c, d, a, x[15], 0x49B40821u, 22);

  // Round 2: words 1 + 5k mod 16, shifts 5 9 14 20.
  step<g>(a, b, c, d, x[1], 0xF61E2562u, 5);
  step<g>(d, a, b, c, x[6], 0xC040B340u, 9);
  step<g>(c, d, a, b, x[11], 0x265E5A51u, 14);
  step<g>(b, c, d, a, x[0], 0xE9B6C7AAu, 20);
  step<g>(a, b, c, d, x[5], 0xD62F105Du, 5);
  step<g>(d, a, b, c, x[10], 0x02441453u, 9);
  step<g>(c, d, a, b, x[15], 0xD8A1E681u, 14);
  step<g>(b, c, d, a, x[4], 0xE7D3FBC8u, 20);
  step<g>(a, b, c, d, x[9], 0x21E1CDE6u, 5);
  step<g>(d, a, b, c, x[14], 0xC33707D6u, 9);
  step<g>(c, d, a, b, x[3], 0xF4D50D87u, 14);
  step<g>(b, c, d, a, x[8], 0x455A14EDu, 20);
  step<g>(a, b, c, d, x[13], 0xA9E3E905u, 5);
  step<g>(d, a, b, c, x[2], 0xFCEFA3F8u, 9);
  step<g>(c, d, a, b, x[7], 0x676F02D9u, 14);
  step<g>(b, c, d, a, x[12], 0x8D2A4C8Au, 20);

  // Round 3: words 5 + 3k mod 16, shifts 4 11 16 23.
  step<h>(a, b, c, d, x[5], 0xFFFA3942u, 4);
  step<h>(d, a, b, c, x[8], 0x8771F681u, 11);
  step<h>(c, d, a, b, x[11], 0x6D9D6122u, 16);
  step<h>(b, c, d, a, x[14], 0xFDE5380Cu, 23);
  step<h>(a, b, c, d, x[1], 0xA4BEEA44u, 4);
  step<h>(d, a, b, c, x[4], 0x4BDECFA9u, 11);
  step<h>(c, d, a, b, x[7], 0xF6BB4B60u, 16);
  step<h>(b, c, d, a, x[10], 0xBEBFBC70u, 23);
  step<h>(a, b, c, d, x[13], 0x289B7EC6u, 4);
  step<h>(d, a, b, c, x[0], 0xEAA127FAu, 11);
  step<h>(c, d, a, b, x[3], 0xD4EF3085u, 16);
  step<h>(b, c, d, a, x[6], 0x04881D05u, 23);
  step<h>(a, b, c, d, x[9], 0xD9D4D039u, 4);
  step<h>(d, a, b, c, x[12], 0xE6DB99E5u, 11);
  step<h>(c, d, a, b, x[15], 0x1FA27CF8u, 16);
  step<h>(b, c, d, a, x[2], 0xC4AC5665u, 23);

  // Round 4: words 7k mod 16, shifts 6 10 15 21.
  step<i>(a, b, c, d, x[0], 0xF4292244u, 6);
  step<i>(d, a, b, c, x[7], 0x432AFF97u, 10);
  step<i>(c, d, a, b, x[14], 0xAB9423A7u, 15);
  step<i>(b, c, d, a, x[5], 0xFC93A039u, 21);
  step<i>(a, b, c, d, x[12], 0x655B59C3u, 6);
  step<i>(d, a, b, c, x[3], 0x8F0CCC92u, 10);
  step<i>(c, d, a, b, x[10], 0xFFEFF47Du, 15);
  step<i>(b, c, d, a, x[1], 0x85845DD1u, 21);
  step<i>(a, b, c, d, x[8], 0x6FA87E4Fu, 6);
  step<i>(d, a, b, c, x[15], 0xFE2CE6E0u, 10);
  step<i>(c, d, a, b, x[6], 0xA3014314u, 15);
  step<i>(b, c, d, a, x[13], 0x4E0811A1u, 21);
  step<i>(a, b, c, d, x[4], 0xF7537E82u, 6);
  step<i>(d, a, b, c, x[11], 0xBD3AF235u, 10);
  step<i>(c, d, a, b, x[2], 0x2AD7D2BBu, 15);
  step<i>(b, c, d, a, x[9], 0xEB86D391u, 21);

  st.a += a;
  st.b += b;
  st.c += c;
  st.d += d;
}

// Pads the last `tail` bytes (fewer than a block) of a message of `length`
// bytes, absorbs them and writes the digest.
void finish_message(State& st, const unsigned char* tail_bytes, std::size_t tail,
                    uint64_t length, uint8_t* out) {
  // Padding: 0x80, zeros up to 8 bytes before a block end, then the length
  // in bits as a 64-bit little-endian count. A tail of 56 bytes or more
  // leaves no room for the count, so the padding takes a second block.
  unsigned char last[2 * kBlockSize] = {};
  if (tail != 0) std::memcpy(last, tail_bytes, tail);
  last[tail] = 0x80;
  const std::size_t padded = tail < kLengthFieldOffset ? kBlockSize : 2 * kBlockSize;
  const uint64_t bit_length = length * 8u;
  for (std::size_t n = 0; n < 8; ++n) {
    last[padded - 8 + n] = static_cast<unsigned char>(bit_length >> (8 * n));
  }
  transform(st, last);
  if (padded == 2 * kBlockSize) transform(st, last + kBlockSize);

  store_u32(out, st.a);
  store_u32(out + 4, st.b);
  store_u32(out + 8, st.c);
  store_u32(out + 12, st.d);
}

}  // namespace

uint8_t* md5_digest(const void* data, uint32_t length, uint8_t* out) {
  State st;
  const auto* bytes = static_cast<const unsigned char*>(data);

  // Whole blocks straight from the input; only the tail is copied.
  const std::size_t whole = length / kBlockSize;
  for (std::size_t n = 0; n < whole; ++n) transform(st, bytes + n * kBlockSize);
  const std::size_t tail = length % kBlockSize;

  finish_message(st, bytes + whole * kBlockSize, tail, length, out);
  return out;
}

void Md5Stream::update(const void* data, std::size_t length) {
  State st{state_[0], state_[1], state_[2], state_[3]};
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (length == 0) return;
  length_ += length;
  if (pending_size_ != 0) {
    const std::size_t take = std::min(length, kBlockSize - pending_size_);
    std::memcpy(pending_ + pending_size_, bytes, take);
    pending_size_ += take;
    bytes += take;
    length -= take;
    if (pending_size_ < kBlockSize) return;
    transform(st, pending_);
    pending_size_ = 0;
  }
  for (; length >= kBlockSize; bytes += kBlockSize, length -= kBlockSize) transform(st, bytes);
  if (length != 0) std::memcpy(pending_, bytes, length);
  pending_size_ = length;
  state_[0] = st.a, state_[1] = st.b, state_[2] = st.c, state_[3] = st.d;
}

void Md5Stream::finish(uint8_t* out) {
  State st{state_[0], state_[1], state_[2], state_[3]};
  finish_message(st, pending_, pending_size_, length_, out);
}

}  // namespace zurin::ident
