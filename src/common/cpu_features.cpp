/*
 * Asks CPUID, then XGETBV, which instruction sets are usable and caches the answer for the
 * process. Each wider tier is set only if the narrower one passed; an early return leaves the rest
 * false.
 */
#include "common/cpu_features.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace zurin {
namespace {

#if defined(__x86_64__)

CpuFeatures detect() {
  CpuFeatures f;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return f;
  const bool pclmul = (ecx & (1u << 1)) != 0;
  const bool sse41 = (ecx & (1u << 19)) != 0;
  const bool osxsave = (ecx & (1u << 27)) != 0;
  const bool avx = (ecx & (1u << 28)) != 0;
  f.clmul128 = pclmul && sse41;
  if (!f.clmul128 || !osxsave || !avx) return f;

  // XGETBV raises an invalid-opcode fault unless OSXSAVE is set, so the return above must come
  // first.
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  const bool ymm_state = (xcr0_low & 0x6u) == 0x6u;    // SSE and AVX state
  const bool zmm_state = (xcr0_low & 0xE0u) == 0xE0u;  // opmask and the upper ZMM
  if (!ymm_state || __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return f;
  const bool avx2 = (ebx & (1u << 5)) != 0;
  const bool avx512f = (ebx & (1u << 16)) != 0;
  const bool avx512vl = (ebx & (1u << 31)) != 0;
  const bool vpclmulqdq = (ecx & (1u << 10)) != 0;
  f.avx2 = avx2;
  f.clmul256 = avx2 && vpclmulqdq;
  // An xcr0_low of 0x7 passes ymm_state but fails zmm_state, leaving clmul512 false.
  f.clmul512 = f.clmul256 && zmm_state && avx512f && avx512vl;
  return f;
}

#else

CpuFeatures detect() { return {}; }

#endif

}  // namespace

const CpuFeatures& cpu_features() {
  static const CpuFeatures features = detect();
  return features;
}

}  // namespace zurin
