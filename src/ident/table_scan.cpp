// The choice of the scan kernels.
//
// The kernels are chosen on the first call from what the CPU reports
// (common/cpu_features.h) and kept for the life of the process; the choice
// is a function-local static, so concurrent first calls are safe and all get
// the same kernels.
#include "ident/table_scan.h"

#include "common/cpu_features.h"
#include "ident/scan_kernels.h"

namespace zurin::ident {

bool scan_kernel_available(ScanKernelId id) {
  switch (id) {
    case ScanKernelId::kPortable: return true;
#if defined(__x86_64__)
    case ScanKernelId::kSse2: return true;
    case ScanKernelId::kAvx2: return cpu_features().avx2;
#else
    case ScanKernelId::kSse2:
    case ScanKernelId::kAvx2: return false;
#endif
  }
  return false;
}

ScanKernels scan_kernels(ScanKernelId id) {
  switch (id) {
    case ScanKernelId::kPortable: break;
#if defined(__x86_64__)
    case ScanKernelId::kSse2: return {find_text_sse2, select_rules_sse2};
    case ScanKernelId::kAvx2: return {find_text_avx2, select_rules_avx2};
#else
    case ScanKernelId::kSse2:
    case ScanKernelId::kAvx2: break;
#endif
  }
  return {find_text_portable, select_rules_portable};
}

ScanKernelId scan_selected_kernel() {
  static const ScanKernelId selected = [] {
    for (ScanKernelId id : kScanPreference) {
      if (scan_kernel_available(id)) return id;
    }
    return ScanKernelId::kPortable;
  }();
  return selected;
}

namespace {

const ScanKernels& selected_kernels() {
  static const ScanKernels kernels = scan_kernels(scan_selected_kernel());
  return kernels;
}

}  // namespace

uint32_t find_text_index(const char* first_field, uint32_t count, std::size_t stride,
                         std::size_t width, const char* text) {
  return selected_kernels().find_text(first_field, count, stride, width, TextKey(text));
}

bool select_rules(const sigdb::VersionRule* rules, uint32_t count, uint32_t digest_id,
                  uint32_t key_id, CandidateList& out) {
  return selected_kernels().select_rules(rules, count, digest_id, key_id, out);
}

}  // namespace zurin::ident
