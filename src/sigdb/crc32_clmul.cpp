// CRC-32 by carry-less multiplication: the x86-64 kernels.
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
#include "sigdb/crc32_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>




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

#define ZURIN_TARGET_CLMUL128 __attribute__((target("sse4.1,pclmul")))
#define ZURIN_TARGET_CLMUL256 __attribute__((target("avx2,pclmul,vpclmulqdq")))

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
ZURIN_TARGET_CLMUL128 inline uint32_t finish128(__m128i x, const unsigned char* p,
                                                std::size_t n) {
  const __m128i k128 = pair128(fold_pair(128));
  for (; n >= 16; n -= 16, p += 16) x = fold128(x, k128, load128(p));

  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  // 128 to 64 bits: the low half carried over the high one.
  x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k128, 0x10));
  // 64 to 32 bits.
  const __m128i k64 = _mm_set_epi64x(0, static_cast<long long>(fold_constant(64)));
  x = _mm_xor_si128(_mm_srli_si128(x, 4),
                    _mm_clmulepi64_si128(_mm_and_si128(x, low32), k64, 0x00));
  // Barrett: q = floor(x / P) by mu, then x - q P.
  const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kMu),
                                         static_cast<long long>(kReflectedPolynomial));
  __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
  q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), barrett, 0x00);
  x = _mm_xor_si128(x, q);
  const auto value = static_cast<uint32_t>(_mm_extract_epi32(x, 1));
  return crc32_update_table(value, p, static_cast<uint32_t>(n));
}

constexpr int kLanes128 = 8;  // accumulators of 16 bytes each

// Inputs larger than the caches come from memory faster when the two lines
// of a stride kPrefetchDistance ahead are asked for early. A prefetch past
// the end of the input is harmless (it never faults); the address is formed
// as an integer, since a pointer may not point there.
constexpr std::size_t kPrefetchDistance = 4096;

inline void prefetch_ahead(const unsigned char* p) {
  const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(p) + kPrefetchDistance;
  __builtin_prefetch(reinterpret_cast<const void*>(ahead));
  __builtin_prefetch(reinterpret_cast<const void*>(ahead + 64));
}

}  // namespace

ZURIN_TARGET_CLMUL128 uint32_t crc32_update_clmul128(uint32_t value, const void* bytes,
                                                     uint32_t length) {
  // Shorter inputs than one stride of all accumulators go to the table.
  constexpr std::size_t kStride = 16 * kLanes128;
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::size_t n = length;
  if (n < kStride) return crc32_update_table(value, p, length);

  __m128i acc[kLanes128];
  for (int lane = 0; lane < kLanes128; ++lane) acc[lane] = load128(p + 16 * lane);
  acc[0] = _mm_xor_si128(acc[0], _mm_cvtsi32_si128(static_cast<int>(value)));
  p += kStride;
  n -= kStride;

  const __m128i k_stride = pair128(fold_pair(8 * kStride));
  for (; n >= kStride; n -= kStride, p += kStride) {
    prefetch_ahead(p);
    for (int lane = 0; lane < kLanes128; ++lane) {
      acc[lane] = fold128(acc[lane], k_stride, load128(p + 16 * lane));
    }
  }

  const __m128i k128 = pair128(fold_pair(128));
  __m128i x = acc[0];
  for (int lane = 1; lane < kLanes128; ++lane) x = fold128(x, k128, acc[lane]);
  return finish128(x, p, n);
}

namespace {

// The 256-bit schedule is written once over a "wide" register type: Ymm is
// the real one, XmmPair does the same arithmetic on two 128-bit registers,
// so the schedule can be checked on CPUs that lack VPCLMULQDQ.
struct Ymm {
  using Reg = __m256i;
  ZURIN_TARGET_CLMUL256 static Reg pair(FoldPair k) {
    const auto low = static_cast<long long>(k.low);
    const auto high = static_cast<long long>(k.high);
    return _mm256_set_epi64x(high, low, high, low);
  }
  ZURIN_TARGET_CLMUL256 static Reg load(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  ZURIN_TARGET_CLMUL256 static Reg with_value(Reg r, uint32_t value) {
    return _mm256_xor_si256(r, _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(value)));
  }
  // fold128 on both 128-bit lanes at once.
  ZURIN_TARGET_CLMUL256 static Reg fold(Reg acc, Reg k, Reg data) {
    const __m256i low = _mm256_clmulepi64_epi128(acc, k, 0x00);
    const __m256i high = _mm256_clmulepi64_epi128(acc, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(low, high), data);
  }
  ZURIN_TARGET_CLMUL256 static __m128i lower(Reg r) { return _mm256_castsi256_si128(r); }
  ZURIN_TARGET_CLMUL256 static __m128i upper(Reg r) { return _mm256_extracti128_si256(r, 1); }
};

struct XmmPair {
  struct Reg {
    __m128i lo, hi;
  };
  ZURIN_TARGET_CLMUL256 static Reg pair(FoldPair k) { return {pair128(k), pair128(k)}; }
  ZURIN_TARGET_CLMUL256 static Reg load(const unsigned char* p) {
    return {load128(p), load128(p + 16)};
  }
  ZURIN_TARGET_CLMUL256 static Reg with_value(Reg r, uint32_t value) {
    return {_mm_xor_si128(r.lo, _mm_cvtsi32_si128(static_cast<int>(value))), r.hi};
  }
  ZURIN_TARGET_CLMUL256 static Reg fold(Reg acc, Reg k, Reg data) {
    return {fold128(acc.lo, k.lo, data.lo), fold128(acc.hi, k.hi, data.hi)};
  }
  ZURIN_TARGET_CLMUL256 static __m128i lower(Reg r) { return r.lo; }
  ZURIN_TARGET_CLMUL256 static __m128i upper(Reg r) { return r.hi; }
};

constexpr int kLanes256 = 4;  // accumulators of 32 bytes each

template <typename Wide>
ZURIN_TARGET_CLMUL256 uint32_t fold_wide(uint32_t value, const void* bytes, uint32_t length) {
  using Reg = typename Wide::Reg;
  constexpr std::size_t kStride = 32 * kLanes256;
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::size_t n = length;
  if (n < 2 * kStride) return crc32_update_clmul128(value, p, length);

  Reg acc[kLanes256];
  for (int lane = 0; lane < kLanes256; ++lane) acc[lane] = Wide::load(p + 32 * lane);
  acc[0] = Wide::with_value(acc[0], value);
  p += kStride;
  n -= kStride;

  const Reg k_stride = Wide::pair(fold_pair(8 * kStride));
  for (; n >= kStride; n -= kStride, p += kStride) {
    prefetch_ahead(p);
    for (int lane = 0; lane < kLanes256; ++lane) {
      acc[lane] = Wide::fold(acc[lane], k_stride, Wide::load(p + 32 * lane));
    }
  }

  // The accumulators into one, then further 32-byte blocks into it.
  const Reg k256 = Wide::pair(fold_pair(256));
  Reg y = acc[0];
  for (int lane = 1; lane < kLanes256; ++lane) y = Wide::fold(y, k256, acc[lane]);
  for (; n >= 32; n -= 32, p += 32) y = Wide::fold(y, k256, Wide::load(p));

  // The lower lane holds the earlier bytes: carry it over the upper one.
  const __m128i x = fold128(Wide::lower(y), pair128(fold_pair(128)), Wide::upper(y));
  return finish128(x, p, n);
}

}  // namespace

uint32_t crc32_update_clmul256(uint32_t value, const void* bytes, uint32_t length) {
  return fold_wide<Ymm>(value, bytes, length);
}

uint32_t crc32_update_clmul256_on_pairs(uint32_t value, const void* bytes, uint32_t length) {
  return fold_wide<XmmPair>(value, bytes, length);
}

}  // namespace zurin::sigdb

#endif  // __x86_64__
