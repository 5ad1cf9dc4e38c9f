// crc32_update and the choice of its kernel.
//
// The kernel is chosen on the first call from what the CPU reports and kept
// for the life of the process; the choice is a function-local static, so
// concurrent first calls are safe and all get the same kernel.
#include "sigdb/crc32.h"

#include "sigdb/crc32_kernels.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace zurin::sigdb {
namespace {

#if defined(__x86_64__)

struct CpuFeatures {
  bool clmul128 = false;  // PCLMULQDQ and SSE4.1
  bool avx2 = false;      // AVX2 and PCLMULQDQ, with the OS saving YMM state
  bool clmul256 = false;  // and VPCLMULQDQ
  bool clmul512 = false;  // and AVX-512 F and VL, with the OS saving ZMM state
};

CpuFeatures detect_cpu_features() {
  CpuFeatures f;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return f;
  const bool pclmul = (ecx & (1u << 1)) != 0;
  const bool sse41 = (ecx & (1u << 19)) != 0;
  const bool osxsave = (ecx & (1u << 27)) != 0;
  const bool avx = (ecx & (1u << 28)) != 0;
  f.clmul128 = pclmul && sse41;
  if (!f.clmul128 || !osxsave || !avx) return f;

  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  const bool ymm_state = (xcr0_low & 0x6u) == 0x6u;  // SSE and AVX state
  if (!ymm_state || __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return f;
  const bool avx2 = (ebx & (1u << 5)) != 0;
  const bool vpclmulqdq = (ecx & (1u << 10)) != 0;
  f.avx2 = avx2;
  f.clmul256 = avx2 && vpclmulqdq;
  const bool zmm_state = (xcr0_low & 0xE0u) == 0xE0u;  // opmask and the upper ZMM
  const bool avx512f = (ebx & (1u << 16)) != 0;
  const bool avx512vl = (ebx & (1u << 31)) != 0;
  f.clmul512 = f.clmul256 && zmm_state && avx512f && avx512vl;
  return f;
}

const CpuFeatures& cpu_features() {
  static const CpuFeatures features = detect_cpu_features();
  return features;
}

#endif

}  // namespace

const char* crc32_kernel_name(Crc32KernelId id) {
  switch (id) {
    case Crc32KernelId::kTable: return "table";
    case Crc32KernelId::kClmul128: return "clmul128";
    case Crc32KernelId::kClmul256: return "clmul256";
    case Crc32KernelId::kClmul512: return "clmul512";
    case Crc32KernelId::kClmul256OnPairs: return "clmul256_on_pairs";
    case Crc32KernelId::kClmul512OnQuads: return "clmul512_on_quads";
  }
  return "unknown";
}

bool crc32_kernel_available(Crc32KernelId id) {
  switch (id) {
    case Crc32KernelId::kTable: return true;
#if defined(__x86_64__)
    case Crc32KernelId::kClmul128: return cpu_features().clmul128;
    case Crc32KernelId::kClmul256: return cpu_features().clmul256;
    case Crc32KernelId::kClmul512: return cpu_features().clmul512;
    case Crc32KernelId::kClmul256OnPairs:
    case Crc32KernelId::kClmul512OnQuads: return cpu_features().avx2;
#else
    case Crc32KernelId::kClmul128:
    case Crc32KernelId::kClmul256:
    case Crc32KernelId::kClmul512:
    case Crc32KernelId::kClmul256OnPairs:
    case Crc32KernelId::kClmul512OnQuads: return false;
#endif
  }
  return false;
}

Crc32Kernel crc32_kernel(Crc32KernelId id) {
  switch (id) {
    case Crc32KernelId::kTable: return crc32_update_table;
#if defined(__x86_64__)
    case Crc32KernelId::kClmul128: return crc32_update_clmul128;
    case Crc32KernelId::kClmul256: return crc32_update_clmul256;
    case Crc32KernelId::kClmul512: return crc32_update_clmul512;
    case Crc32KernelId::kClmul256OnPairs: return crc32_update_clmul256_on_pairs;
    case Crc32KernelId::kClmul512OnQuads: return crc32_update_clmul512_on_quads;
#else
    case Crc32KernelId::kClmul128:
    case Crc32KernelId::kClmul256:
    case Crc32KernelId::kClmul512:
    case Crc32KernelId::kClmul256OnPairs:
    case Crc32KernelId::kClmul512OnQuads: break;
#endif
  }
  return crc32_update_table;
}

Crc32KernelId crc32_selected_kernel() {
  static const Crc32KernelId selected = [] {
    for (Crc32KernelId id : kCrc32Preference) {
      if (crc32_kernel_available(id)) return id;
    }
    return Crc32KernelId::kTable;
  }();
  return selected;
}

uint32_t crc32_update(uint32_t value, const void* bytes, uint32_t length) {
  static const Crc32Kernel kernel = crc32_kernel(crc32_selected_kernel());
  return kernel(value, bytes, length);
}

}  // namespace zurin::sigdb
