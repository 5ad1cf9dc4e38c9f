// crc32_update and the choice of its kernel.
//
// The kernel is chosen on the first call from what the CPU reports
// (common/cpu_features.h) and kept for the life of the process; the choice
// is a function-local static, so concurrent first calls are safe and all get
// the same kernel.
#include "sigdb/crc32.h"

#include "common/cpu_features.h"
#include "sigdb/crc32_kernels.h"

namespace zurin::sigdb {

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
