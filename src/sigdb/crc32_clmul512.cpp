// CRC-32 by carry-less multiplication on 512-bit registers (AVX-512 and
// VPCLMULQDQ): four accumulators of 64 bytes, the wide schedule of
// crc32_fold.h.
//
// This file is compiled for AVX-512 as a whole (see CMakeLists.txt), so that
// the shared schedule can be built for it; it must stay limited to this
// kernel, which runs only once the dispatcher has seen that the CPU has it.
// It includes nothing that defines a function with external linkage.
#include "sigdb/crc32_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "sigdb/crc32_fold.h"

namespace zurin::sigdb {
namespace {

struct Zmm {
  using Reg = __m512i;
  static constexpr std::size_t kBytes = 64;
  static Reg pair(FoldPair k) {
    const auto low = static_cast<long long>(k.low);
    const auto high = static_cast<long long>(k.high);
    return _mm512_set_epi64(high, low, high, low, high, low, high, low);
  }
  static Reg load(const unsigned char* p) { return _mm512_loadu_si512(p); }
  static Reg with_value(Reg r, uint32_t value) {
    return _mm512_xor_si512(r, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(value))));
  }
  // Both products and the data XORed in one three-way operation.
  static Reg fold(Reg acc, Reg k, Reg data) {
    const __m512i low = _mm512_clmulepi64_epi128(acc, k, 0x00);
    const __m512i high = _mm512_clmulepi64_epi128(acc, k, 0x11);
    return _mm512_ternarylogic_epi64(low, high, data, 0x96);
  }
  // Zero-masked extraction: the unmasked intrinsics (and the cast) start from
  // an undefined register, which GCC 12 reports as used uninitialised.
  static __m128i part(Reg r, std::size_t i) {
    constexpr __mmask8 kAll = 0xF;
    switch (i) {
      case 0: return _mm512_maskz_extracti32x4_epi32(kAll, r, 0);
      case 1: return _mm512_maskz_extracti32x4_epi32(kAll, r, 1);
      case 2: return _mm512_maskz_extracti32x4_epi32(kAll, r, 2);
      default: return _mm512_maskz_extracti32x4_epi32(kAll, r, 3);
    }
  }
};

}  // namespace

uint32_t crc32_update_clmul512(uint32_t value, const void* bytes, uint32_t length) {
  return fold_wide<Zmm, crc32_update_clmul256>(value, bytes, length);
}

}  // namespace zurin::sigdb

#endif  // __x86_64__
