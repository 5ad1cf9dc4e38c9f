// CRC-32 by carry-less multiplication: what the x86-64 kernels share.
//
// The register over a long input is computed by folding: a 128-bit block of
// remainder that stands D bits ahead of later data is carried forward by
// multiplying its two 64-bit halves with x^(D+32) and x^(D-32) modulo the
// polynomial and XORing the products into the data D bits on. Several
// accumulators fold in parallel, each one stride apart; at the end they are
// folded into one block, which is reduced to the 32-bit register (a fold to
// 64 bits, then a Barrett reduction). Bytes past the last whole 16-byte
// block go through the table kernel, starting from that register.
//
// Everything is in the bit-reflected domain: byte 0 of a block is the
// highest-degree coefficient, and each product of reflected operands comes
// out shifted by one bit, which the constants absorb.
//
// Everything here has internal linkage: the file that holds the 512-bit
// kernel is compiled for AVX-512 as a whole, and its copies of these
// functions must never stand in for the others' (nor theirs for its).
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "sigdb/crc32_kernels.h"

#define ZURIN_TARGET_CLMUL128 __attribute__((target("sse4.1,pclmul")))
#define ZURIN_TARGET_CLMUL256 __attribute__((target("avx2,pclmul,vpclmulqdq")))

namespace zurin::sigdb {
namespace {

constexpr uint64_t kPolynomial = 0x104C11DB7u;  // x^32 + ... + 1, normal order

constexpr uint64_t reflect(uint64_t v, unsigned bits) {
  uint64_t r = 0;
  for (unsigned n = 0; n < bits; ++n) r |= ((v >> n) & 1u) << (bits - 1 - n);
  return r;
}

// x^n mod P, normal order.
constexpr uint64_t x_pow_mod(unsigned n) {
  uint64_t r = 1;
  for (unsigned k = 0; k < n; ++k) {
    r <<= 1;
    if ((r >> 32) != 0) r ^= kPolynomial;
  }
  return r;
}

// Evaluated by the compiler only (consteval), never per call.
// The multiplier that carries 64 bits of register x^n further: x^n mod P,
// reflected, shifted for the reflected product.
consteval uint64_t fold_constant(unsigned n) { return reflect(x_pow_mod(n), 32) << 1; }

// floor(x^64 / P), reflected over its 33 bits: Barrett's mu. Long division:
// `rest` holds the 33 dividend bits ending at bit n.
constexpr uint64_t barrett_mu() {
  uint64_t quotient = 0, rest = 0;
  for (int n = 64; n >= 0; --n) {
    rest = (rest << 1) | (n == 64 ? 1u : 0u);
    if (((rest >> 32) & 1u) != 0) {
      rest ^= kPolynomial;
      quotient |= uint64_t{1} << n;
    }
  }
  return reflect(quotient, 33);
}

constexpr uint64_t kReflectedPolynomial = reflect(kPolynomial, 33);
constexpr uint64_t kMu = barrett_mu();

// The pair for a fold across `bits`: low half x^(bits+32), high x^(bits-32).
struct FoldPair {
  uint64_t low, high;
};
consteval FoldPair fold_pair(unsigned bits) {
  return {fold_constant(bits + 32), fold_constant(bits - 32)};
}

// Known values of the reflected CRC-32 folding constants.
static_assert(fold_constant(64) == 0x163CD6124u);
static_assert(fold_pair(128).low == 0x1751997D0u && fold_pair(128).high == 0x0CCAA009Eu);
static_assert(kMu == 0x1F7011641u && kReflectedPolynomial == 0x1DB710641u);

ZURIN_TARGET_CLMUL128 inline __m128i pair128(FoldPair k) {
  return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

ZURIN_TARGET_CLMUL128 inline __m128i load128(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// acc carried forward by the fold of k, XORed into `data`.
ZURIN_TARGET_CLMUL128 inline __m128i fold128(__m128i acc, __m128i k, __m128i data) {
  const __m128i low = _mm_clmulepi64_si128(acc, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(acc, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), data);
}

// Folds the remaining 16-byte blocks into x, reduces it to the register and
// runs the last bytes (fewer than 16) through the table.
ZURIN_TARGET_CLMUL128 inline uint32_t finish128(__m128i x, const unsigned char* p, std::size_t n) {
  const __m128i k128 = pair128(fold_pair(128));
  for (; n >= 16; n -= 16, p += 16) x = fold128(x, k128, load128(p));

  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  // 128 to 64 bits: the low half carried over the high one.
  x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k128, 0x10));
  // 64 to 32 bits.
  const __m128i k64 = _mm_set_epi64x(0, static_cast<long long>(fold_constant(64)));
  x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), k64, 0x00));
  // Barrett: q = floor(x / P) by mu, then x - q P.
  const __m128i barrett =
      _mm_set_epi64x(static_cast<long long>(kMu), static_cast<long long>(kReflectedPolynomial));
  __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
  q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), barrett, 0x00);
  x = _mm_xor_si128(x, q);
  const auto value = static_cast<uint32_t>(_mm_extract_epi32(x, 1));
  return crc32_update_table(value, p, static_cast<uint32_t>(n));
}

// Inputs larger than the caches come from memory faster when the lines of a
// stride kPrefetchDistance ahead are asked for early. A prefetch past the
// end of the input is harmless (it never faults); the address is formed as
// an integer, since a pointer may not point there.
constexpr std::size_t kPrefetchDistance = 4096;

template <std::size_t kBytes>
inline void prefetch_ahead(const unsigned char* p) {
  const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(p) + kPrefetchDistance;
  for (std::size_t line = 0; line < kBytes; line += 64) {
    __builtin_prefetch(reinterpret_cast<const void*>(ahead + line));
  }
}

// The wide schedule below is written once over a "wide" register type,
// which offers: Reg; kBytes, its size, a multiple of 16; pair(k), k in every
// 128-bit lane; load(p); with_value(r, v), v XORed into the lowest 32 bits;
// fold(acc, k, data), fold128 in every lane; and part(r, i), its i-th
// 128-bit lane, lane 0 holding the earliest bytes.
//
// Xmm is the plain 128-bit register; Twice<Half> does a register's work on
// two halves, so that a schedule can be checked on CPUs without its
// instructions, one register width below.
struct Xmm {
  using Reg = __m128i;
  static constexpr std::size_t kBytes = 16;
  ZURIN_TARGET_CLMUL128 static Reg pair(FoldPair k) { return pair128(k); }
  ZURIN_TARGET_CLMUL128 static Reg load(const unsigned char* p) { return load128(p); }
  ZURIN_TARGET_CLMUL128 static Reg with_value(Reg r, uint32_t value) {
    return _mm_xor_si128(r, _mm_cvtsi32_si128(static_cast<int>(value)));
  }
  ZURIN_TARGET_CLMUL128 static Reg fold(Reg acc, Reg k, Reg data) { return fold128(acc, k, data); }
  ZURIN_TARGET_CLMUL128 static __m128i part(Reg r, std::size_t) { return r; }
};

template <typename Half>
struct Twice {
  struct Reg {
    typename Half::Reg low, high;
  };
  static constexpr std::size_t kBytes = 2 * Half::kBytes;
  static constexpr std::size_t kHalfParts = Half::kBytes / 16;
  ZURIN_TARGET_CLMUL256 static Reg pair(FoldPair k) { return {Half::pair(k), Half::pair(k)}; }
  ZURIN_TARGET_CLMUL256 static Reg load(const unsigned char* p) {
    return {Half::load(p), Half::load(p + Half::kBytes)};
  }
  ZURIN_TARGET_CLMUL256 static Reg with_value(Reg r, uint32_t value) {
    return {Half::with_value(r.low, value), r.high};
  }
  ZURIN_TARGET_CLMUL256 static Reg fold(Reg acc, Reg k, Reg data) {
    return {Half::fold(acc.low, k.low, data.low), Half::fold(acc.high, k.high, data.high)};
  }
  ZURIN_TARGET_CLMUL256 static __m128i part(Reg r, std::size_t i) {
    return i < kHalfParts ? Half::part(r.low, i) : Half::part(r.high, i - kHalfParts);
  }
};

constexpr std::size_t kWideLanes = 4;  // accumulators of one wide register each

// The register over `length` bytes by folding four wide accumulators; an
// input shorter than two of their strides goes to `Shorter`, a kernel for
// narrower registers. Compiled for AVX2 at least; the 512-bit kernel's file
// is compiled for AVX-512, which this target adds to.
template <typename Wide, Crc32Kernel Shorter>
ZURIN_TARGET_CLMUL256 uint32_t fold_wide(uint32_t value, const void* bytes, uint32_t length) {
  using Reg = typename Wide::Reg;
  constexpr std::size_t kStride = Wide::kBytes * kWideLanes;
  // Named constants rather than calls in the expressions below: clang 14
  // does not take a local constexpr of a template as a constant argument of
  // a consteval function.
  constexpr FoldPair kStrideFold = fold_pair(8 * Wide::kBytes * kWideLanes);
  constexpr FoldPair kWideFold = fold_pair(8 * Wide::kBytes);
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::size_t n = length;
  if (n < 2 * kStride) return Shorter(value, p, length);

  Reg acc[kWideLanes];
  for (std::size_t lane = 0; lane < kWideLanes; ++lane) {
    acc[lane] = Wide::load(p + Wide::kBytes * lane);
  }
  acc[0] = Wide::with_value(acc[0], value);
  p += kStride;
  n -= kStride;

  const Reg k_stride = Wide::pair(kStrideFold);
  for (; n >= kStride; n -= kStride, p += kStride) {
    prefetch_ahead<kStride>(p);
    for (std::size_t lane = 0; lane < kWideLanes; ++lane) {
      acc[lane] = Wide::fold(acc[lane], k_stride, Wide::load(p + Wide::kBytes * lane));
    }
  }

  // The accumulators into one, then further whole registers into it.
  const Reg k_wide = Wide::pair(kWideFold);
  Reg y = acc[0];
  for (std::size_t lane = 1; lane < kWideLanes; ++lane) y = Wide::fold(y, k_wide, acc[lane]);
  for (; n >= Wide::kBytes; n -= Wide::kBytes, p += Wide::kBytes) {
    y = Wide::fold(y, k_wide, Wide::load(p));
  }

  // Each lane carried over the next, earliest first.
  const __m128i k128 = pair128(fold_pair(128));
  __m128i x = Wide::part(y, 0);
  for (std::size_t i = 1; i < Wide::kBytes / 16; ++i) x = fold128(x, k128, Wide::part(y, i));
  return finish128(x, p, n);
}

}  // namespace
}  // namespace zurin::sigdb

#endif  // __x86_64__
