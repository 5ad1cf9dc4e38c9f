#include "ident/md5.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"

namespace zurin::ident {
namespace {

constexpr std::size_t kBlockSize = 64;
// The last block keeps 8 bytes for the message length in bits.
constexpr std::size_t kLengthFieldOffset = kBlockSize - 8;

using State = Md5State;

constexpr uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// One step: a = b + ((a + fn(b, c, d) + word + constant) <<< s).
//
// Four steps of a round form one dependency chain through b, the value the
// previous step produced; everything else can be summed in advance. Each
// auxiliary function is written so that b enters as late as possible:
//   F(b,c,d) = d ^ (b & (c ^ d))        two operations after b
//   G(b,c,d) = (b & d) + (c & ~d)       one: the two terms share no bit
//   H(b,c,d) = b ^ (c ^ d)              one
//   I(b,c,d) = c ^ (b | ~d)             two
// and the word and constant are added to a before the function's value.
enum class Fn { kF, kG, kH, kI };

template <Fn fn>
inline void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t word, uint32_t constant,
                 int s) {
  a += word + constant;
  if constexpr (fn == Fn::kF) {
    a += d ^ (b & (c ^ d));
  } else if constexpr (fn == Fn::kG) {
    a += c & ~d;
    a += b & d;
  } else if constexpr (fn == Fn::kH) {
    a += b ^ (c ^ d);
  } else {
    a += c ^ (b | ~d);
  }
  a = rotl(a, s) + b;
}

void transform(State& st, const unsigned char* block) {
  // Words are read where they are used rather than kept in 16 registers:
  // a load folds into the addition, while registers held for all 64 steps
  // would spill onto the chain of dependent steps.
  const auto x = [block](int n) { return load_u32(block + 4 * n); };
  uint32_t a = st.h[0], b = st.h[1], c = st.h[2], d = st.h[3];

  // Round 1: words in order, shifts 7 12 17 22.
  step<Fn::kF>(a, b, c, d, x(0), 0xD76AA478u, 7);
  step<Fn::kF>(d, a, b, c, x(1), 0xE8C7B756u, 12);
  step<Fn::kF>(c, d, a, b, x(2), 0x242070DBu, 17);
  step<Fn::kF>(b, c, d, a, x(3), 0xC1BDCEEEu, 22);
  step<Fn::kF>(a, b, c, d, x(4), 0xF57C0FAFu, 7);
  step<Fn::kF>(d, a, b, c, x(5), 0x4787C62Au, 12);
  step<Fn::kF>(c, d, a, b, x(6), 0xA8304613u, 17);
  step<Fn::kF>(b, c, d, a, x(7), 0xFD469501u, 22);
  step<Fn::kF>(a, b, c, d, x(8), 0x698098D8u, 7);
  step<Fn::kF>(d, a, b, c, x(9), 0x8B44F7AFu, 12);
  step<Fn::kF>(c, d, a, b, x(10), 0xFFFF5BB1u, 17);
  step<Fn::kF>(b, c, d, a, x(11), 0x895CD7BEu, 22);
  step<Fn::kF>(a, b, c, d, x(12), 0x6B901122u, 7);
  step<Fn::kF>(d, a, b, c, x(13), 0xFD987193u, 12);
  step<Fn::kF>(c, d, a, b, x(14), 0xA679438Eu, 17);
  step<Fn::kF>(b, c, d, a, x(15), 0x49B40821u, 22);

  // Round 2: words 1 + 5k mod 16, shifts 5 9 14 20.
  step<Fn::kG>(a, b, c, d, x(1), 0xF61E2562u, 5);
  step<Fn::kG>(d, a, b, c, x(6), 0xC040B340u, 9);
  step<Fn::kG>(c, d, a, b, x(11), 0x265E5A51u, 14);
  step<Fn::kG>(b, c, d, a, x(0), 0xE9B6C7AAu, 20);
  step<Fn::kG>(a, b, c, d, x(5), 0xD62F105Du, 5);
  step<Fn::kG>(d, a, b, c, x(10), 0x02441453u, 9);
  step<Fn::kG>(c, d, a, b, x(15), 0xD8A1E681u, 14);
  step<Fn::kG>(b, c, d, a, x(4), 0xE7D3FBC8u, 20);
  step<Fn::kG>(a, b, c, d, x(9), 0x21E1CDE6u, 5);
  step<Fn::kG>(d, a, b, c, x(14), 0xC33707D6u, 9);
  step<Fn::kG>(c, d, a, b, x(3), 0xF4D50D87u, 14);
  step<Fn::kG>(b, c, d, a, x(8), 0x455A14EDu, 20);
  step<Fn::kG>(a, b, c, d, x(13), 0xA9E3E905u, 5);
  step<Fn::kG>(d, a, b, c, x(2), 0xFCEFA3F8u, 9);
  step<Fn::kG>(c, d, a, b, x(7), 0x676F02D9u, 14);
  step<Fn::kG>(b, c, d, a, x(12), 0x8D2A4C8Au, 20);

  // Round 3: words 5 + 3k mod 16, shifts 4 11 16 23.
  step<Fn::kH>(a, b, c, d, x(5), 0xFFFA3942u, 4);
  step<Fn::kH>(d, a, b, c, x(8), 0x8771F681u, 11);
  step<Fn::kH>(c, d, a, b, x(11), 0x6D9D6122u, 16);
  step<Fn::kH>(b, c, d, a, x(14), 0xFDE5380Cu, 23);
  step<Fn::kH>(a, b, c, d, x(1), 0xA4BEEA44u, 4);
  step<Fn::kH>(d, a, b, c, x(4), 0x4BDECFA9u, 11);
  step<Fn::kH>(c, d, a, b, x(7), 0xF6BB4B60u, 16);
  step<Fn::kH>(b, c, d, a, x(10), 0xBEBFBC70u, 23);
  step<Fn::kH>(a, b, c, d, x(13), 0x289B7EC6u, 4);
  step<Fn::kH>(d, a, b, c, x(0), 0xEAA127FAu, 11);
  step<Fn::kH>(c, d, a, b, x(3), 0xD4EF3085u, 16);
  step<Fn::kH>(b, c, d, a, x(6), 0x04881D05u, 23);
  step<Fn::kH>(a, b, c, d, x(9), 0xD9D4D039u, 4);
  step<Fn::kH>(d, a, b, c, x(12), 0xE6DB99E5u, 11);
  step<Fn::kH>(c, d, a, b, x(15), 0x1FA27CF8u, 16);
  step<Fn::kH>(b, c, d, a, x(2), 0xC4AC5665u, 23);

  // Round 4: words 7k mod 16, shifts 6 10 15 21.
  step<Fn::kI>(a, b, c, d, x(0), 0xF4292244u, 6);
  step<Fn::kI>(d, a, b, c, x(7), 0x432AFF97u, 10);
  step<Fn::kI>(c, d, a, b, x(14), 0xAB9423A7u, 15);
  step<Fn::kI>(b, c, d, a, x(5), 0xFC93A039u, 21);
  step<Fn::kI>(a, b, c, d, x(12), 0x655B59C3u, 6);
  step<Fn::kI>(d, a, b, c, x(3), 0x8F0CCC92u, 10);
  step<Fn::kI>(c, d, a, b, x(10), 0xFFEFF47Du, 15);
  step<Fn::kI>(b, c, d, a, x(1), 0x85845DD1u, 21);
  step<Fn::kI>(a, b, c, d, x(8), 0x6FA87E4Fu, 6);
  step<Fn::kI>(d, a, b, c, x(15), 0xFE2CE6E0u, 10);
  step<Fn::kI>(c, d, a, b, x(6), 0xA3014314u, 15);
  step<Fn::kI>(b, c, d, a, x(13), 0x4E0811A1u, 21);
  step<Fn::kI>(a, b, c, d, x(4), 0xF7537E82u, 6);
  step<Fn::kI>(d, a, b, c, x(11), 0xBD3AF235u, 10);
  step<Fn::kI>(c, d, a, b, x(2), 0x2AD7D2BBu, 15);
  step<Fn::kI>(b, c, d, a, x(9), 0xEB86D391u, 21);

  st.h[0] += a;
  st.h[1] += b;
  st.h[2] += c;
  st.h[3] += d;
}

template <std::size_t size>
inline void copy_if(unsigned char*& to, const unsigned char*& from, std::size_t n) {
  if ((n & size) == 0) return;
  std::memcpy(to, from, size);
  to += size;
  from += size;
}

// Copies n < 64 bytes as at most six copies of fixed size, which the
// compiler inlines: a subject string is hashed in one block, and a call of
// the library's memcpy would be a large part of its cost.
inline void copy_short(unsigned char* to, const unsigned char* from, std::size_t n) {
  copy_if<32>(to, from, n);
  copy_if<16>(to, from, n);
  copy_if<8>(to, from, n);
  copy_if<4>(to, from, n);
  copy_if<2>(to, from, n);
  copy_if<1>(to, from, n);
}

// Pads the message and absorbs its last `tail_length` (< 64) bytes, then
// writes the digest. Padding: 0x80, zeros up to 8 bytes before a block end,
// then the length in bits as a 64-bit little-endian count. A tail of 56
// bytes or more leaves no room for the count, so the padding takes a second
// block.
void finish(State& st, const unsigned char* tail, std::size_t tail_length, uint64_t total_length,
            uint8_t* out) {
  unsigned char last[2 * kBlockSize];
  const std::size_t padded = tail_length < kLengthFieldOffset ? kBlockSize : 2 * kBlockSize;
  std::memset(last, 0, kBlockSize);
  if (padded == 2 * kBlockSize) std::memset(last + kBlockSize, 0, kBlockSize);
  copy_short(last, tail, tail_length);
  last[tail_length] = 0x80;
  const uint64_t bit_length = total_length * 8u;
  std::memcpy(last + padded - 8, &bit_length, 8);  // little-endian host
  transform(st, last);
  if (padded == 2 * kBlockSize) transform(st, last + kBlockSize);
  for (int n = 0; n < 4; ++n) store_u32(out + 4 * n, st.h[n]);
}

}  // namespace

uint8_t* md5_digest(const void* data, uint32_t length, uint8_t* out) {
  State st;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Whole blocks straight from the input; only the tail is copied.
  const std::size_t whole = length / kBlockSize;
  for (std::size_t n = 0; n < whole; ++n) transform(st, bytes + n * kBlockSize);
  finish(st, bytes + whole * kBlockSize, length % kBlockSize, length, out);
  return out;
}

void Md5::update(const void* data, std::size_t length) {
  const auto* p = static_cast<const unsigned char*>(data);
  total_ += length;
  if (buffered_ != 0) {
    const std::size_t take = std::min(length, kBlockSize - buffered_);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    length -= take;
    if (buffered_ < kBlockSize) return;
    transform(state_, buffer_);
    buffered_ = 0;
  }
  for (; length >= kBlockSize; length -= kBlockSize, p += kBlockSize) transform(state_, p);
  if (length != 0) std::memcpy(buffer_, p, length);
  buffered_ = length;
}

void Md5::finish(uint8_t* out) {
  zurin::ident::finish(state_, buffer_, buffered_, total_, out);
  *this = Md5();
}

}  // namespace zurin::ident
