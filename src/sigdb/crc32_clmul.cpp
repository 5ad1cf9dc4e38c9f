// CRC-32 by carry-less multiplication: the 128- and 256-bit kernels, and
// the twins that run the wider schedules on narrower registers (the folding
// itself is described in crc32_fold.h).
#include "sigdb/crc32_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "sigdb/crc32_fold.h"

namespace zurin::sigdb {
namespace {

constexpr int kLanes128 = 8;  // accumulators of 16 bytes each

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
  // Starting from a register value equals starting from zero with that value XORed into the first
  // four input bytes, so only lane 0 takes it.
  acc[0] = _mm_xor_si128(acc[0], _mm_cvtsi32_si128(static_cast<int>(value)));
  p += kStride;
  n -= kStride;

  // Each lane's next data lies 128 bytes, or 1024 bits, further on, so the multipliers are x^1056
  // and x^992.
  const __m128i k_stride = pair128(fold_pair(8 * kStride));
  // For 300 bytes, 128 are loaded above and one pass here takes 128 more; finish128 folds two
  // blocks of the last 44 and gives 12 bytes to the table.
  for (; n >= kStride; n -= kStride, p += kStride) {
    prefetch_ahead<kStride>(p);
    for (int lane = 0; lane < kLanes128; ++lane) {
      acc[lane] = fold128(acc[lane], k_stride, load128(p + 16 * lane));
    }
  }

  // Neighbouring lanes lie 128 bits apart; folding them earliest first leaves x standing for the
  // block just before p, as finish128 needs.
  const __m128i k128 = pair128(fold_pair(128));
  __m128i x = acc[0];
  for (int lane = 1; lane < kLanes128; ++lane) x = fold128(x, k128, acc[lane]);
  return finish128(x, p, n);
}

namespace {

struct Ymm {
  using Reg = __m256i;
  static constexpr std::size_t kBytes = 32;
  ZURIN_TARGET_CLMUL256 static Reg pair(FoldPair k) {
    const auto low = static_cast<long long>(k.low);
    const auto high = static_cast<long long>(k.high);
    // Arguments run from the highest element down, so each 128-bit lane gets k.low in its lower
    // half, where selector 0x00 in fold looks for it.
    return _mm256_set_epi64x(high, low, high, low);
  }
  ZURIN_TARGET_CLMUL256 static Reg load(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  ZURIN_TARGET_CLMUL256 static Reg with_value(Reg r, uint32_t value) {
    return _mm256_xor_si256(r, _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(value)));
  }
  // The products stay within their 128-bit lanes; fold_wide joins the two lanes at the end through
  // part.
  ZURIN_TARGET_CLMUL256 static Reg fold(Reg acc, Reg k, Reg data) {
    const __m256i low = _mm256_clmulepi64_epi128(acc, k, 0x00);
    const __m256i high = _mm256_clmulepi64_epi128(acc, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(low, high), data);
  }
  ZURIN_TARGET_CLMUL256 static __m128i part(Reg r, std::size_t i) {
    return i == 0 ? _mm256_castsi256_si128(r) : _mm256_extracti128_si256(r, 1);
  }
};

}  // namespace

uint32_t crc32_update_clmul256(uint32_t value, const void* bytes, uint32_t length) {
  return fold_wide<Ymm, crc32_update_clmul128>(value, bytes, length);
}

uint32_t crc32_update_clmul256_on_pairs(uint32_t value, const void* bytes, uint32_t length) {
  return fold_wide<Twice<Xmm>, crc32_update_clmul128>(value, bytes, length);
}

// The stride is 256 bytes, so inputs under 512 go to the pairs kernel, those under 256 on to
// clmul128, and those under 128 to the table.
uint32_t crc32_update_clmul512_on_quads(uint32_t value, const void* bytes, uint32_t length) {
  return fold_wide<Twice<Twice<Xmm>>, crc32_update_clmul256_on_pairs>(value, bytes, length);
}

}  // namespace zurin::sigdb

#endif  // __x86_64__
