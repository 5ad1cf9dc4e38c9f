// The choice of the scan kernels.
//
// The kernels are chosen on the first call from what the CPU reports
// (common/cpu_features.h) and kept for the life of the process; the choice
// is a function-local static, so concurrent first calls are safe and all get
// the same kernels.
#include "ident/table_scan.h"

#include <algorithm>
#include <cstring>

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
    case ScanKernelId::kSse2: return {find_text_sse2, find_bytes_sse2, select_rules_sse2};
    case ScanKernelId::kAvx2: return {find_text_avx2, find_bytes_avx2, select_rules_avx2};
#else
    case ScanKernelId::kSse2:
    case ScanKernelId::kAvx2: break;
#endif
  }
  return {find_text_portable, find_bytes_portable, select_rules_portable};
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

const sigdb::IdDigestEntry* find_digest(const sigdb::IdDigestEntry* table, uint32_t count,
                                        const uint8_t (&digest)[16]) {
  if (count == 0) return nullptr;
  BytesKey key;
  std::memcpy(key.bytes, digest, sizeof key.bytes);
  std::memset(key.mask, 0xFF, sizeof key.mask);
  const uint32_t n = selected_kernels().find_bytes(table[0].digest, count, sizeof *table, key);
  return n < count ? &table[n] : nullptr;
}

const sigdb::KeyEntry* find_key(const sigdb::KeyEntry* table, uint32_t count, const uint8_t* key,
                                uint32_t key_len) {
  if (key_len == 0) return count == 0 ? nullptr : table;
  // The first 16 key bytes (or all, if fewer) go to the kernel; the last 4
  // of a longer key are compared for an entry that it finds.
  BytesKey head{};
  const std::size_t head_len = std::min<std::size_t>(key_len, sizeof head.bytes);
  std::memcpy(head.bytes, key, head_len);
  std::memset(head.mask, 0xFF, head_len);
  const FindBytesKernel find_bytes = selected_kernels().find_bytes;
  for (uint32_t from = 0; from < count;) {
    const uint32_t n = from + find_bytes(table[from].key, count - from, sizeof *table, head);
    if (n >= count) break;
    if (std::memcmp(table[n].key + head_len, key + head_len, key_len - head_len) == 0) {
      return &table[n];
    }
    from = n + 1;
  }
  return nullptr;
}

bool select_rules(const sigdb::VersionRule* rules, uint32_t count, uint32_t digest_id,
                  uint32_t key_id, CandidateList& out) {
  return selected_kernels().select_rules(rules, count, digest_id, key_id, out);
}

}  // namespace zurin::ident
