// The kernels behind the scans of identification from version information,
// for the dispatcher (table_scan.cpp) and for tests that must run each one
// whatever the CPU would choose.
//
// Every kernel answers exactly as the plain scan does (the first entry that
// matches, in table order), for any table, any alignment and any field
// content, NULs or none; each reads only inside the entries it is given. So
// each is a drop-in replacement for the others.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ident/candidate_list.h"
#include "sigdb/format.h"

namespace zurin::ident {

// A string prepared for comparison with name fields: its bytes and its NUL,
// zeros after them, so that a kernel compares whole words or vectors and
// masks off the bytes past `compared`. A field holds the string exactly
// when its first `compared` bytes equal these: the same bytes, then a NUL.
struct TextKey {
  static constexpr std::size_t kBytes = sigdb::kLongNameSize;
  static_assert(kBytes % 32 == 0, "the kernels read the key 32 bytes at a time");
  explicit TextKey(const char* text);
  alignas(32) unsigned char bytes[kBytes];
  alignas(32) unsigned char mask[kBytes];  // 0xFF under the bytes compared, 0 after
  std::size_t compared;  // the string's length + 1; above a field's width, nothing matches
};

// The index of the first of `count` fields of `width` bytes, `stride` bytes
// apart from `first_field` on, that holds the key's string; `count` if none.
// `width` is a multiple of 32.
using FindTextKernel = uint32_t (*)(const char* first_field, uint32_t count, std::size_t stride,
                                    std::size_t width, const TextKey& key);

// 16 bytes to look for, and which of them count (0xFF) or not (0).
struct BytesKey {
  alignas(16) unsigned char bytes[16];
  alignas(16) unsigned char mask[16];
};

// The index of the first of `count` runs of 16 bytes, `stride` bytes apart
// from `first` on, that equal the key's under its mask; `count` if none.
using FindBytesKernel = uint32_t (*)(const unsigned char* first, uint32_t count, std::size_t stride,
                                     const BytesKey& key);

// Appends to `out`, ascending, the index of every rule whose digest id and
// key id are the given ones; false when memory for the list ran out.
using SelectRulesKernel = bool (*)(const sigdb::VersionRule* rules, uint32_t count,
                                   uint32_t digest_id, uint32_t key_id, CandidateList& out);

struct ScanKernels {
  FindTextKernel find_text;
  FindBytesKernel find_bytes;
  SelectRulesKernel select_rules;
};

enum class ScanKernelId {
  kPortable,  // 64-bit words: the fallback everywhere
  kSse2,      // x86-64 SSE2, 16 bytes a compare (four rules at a time)
  kAvx2,      // x86-64 AVX2, 32 bytes a compare (eight rules at a time)
};

inline constexpr ScanKernelId kScanKernelIds[] = {ScanKernelId::kPortable, ScanKernelId::kSse2,
                                                  ScanKernelId::kAvx2};

// The order in which the dispatcher tries them.
inline constexpr ScanKernelId kScanPreference[] = {ScanKernelId::kAvx2, ScanKernelId::kSse2,
                                                   ScanKernelId::kPortable};

// Whether this build has the kernels and this CPU can run them.
bool scan_kernel_available(ScanKernelId id);

// The kernels themselves; only call them when scan_kernel_available(id).
ScanKernels scan_kernels(ScanKernelId id);

// The kernels the scans use: the fastest available, chosen once.
ScanKernelId scan_selected_kernel();

// The kernels' own entry points.
uint32_t find_text_portable(const char* first_field, uint32_t count, std::size_t stride,
                            std::size_t width, const TextKey& key);
uint32_t find_bytes_portable(const unsigned char* first, uint32_t count, std::size_t stride,
                             const BytesKey& key);
bool select_rules_portable(const sigdb::VersionRule* rules, uint32_t count, uint32_t digest_id,
                           uint32_t key_id, CandidateList& out);
#if defined(__x86_64__)
uint32_t find_text_sse2(const char* first_field, uint32_t count, std::size_t stride,
                        std::size_t width, const TextKey& key);
uint32_t find_bytes_sse2(const unsigned char* first, uint32_t count, std::size_t stride,
                         const BytesKey& key);
bool select_rules_sse2(const sigdb::VersionRule* rules, uint32_t count, uint32_t digest_id,
                       uint32_t key_id, CandidateList& out);
uint32_t find_text_avx2(const char* first_field, uint32_t count, std::size_t stride,
                        std::size_t width, const TextKey& key);
uint32_t find_bytes_avx2(const unsigned char* first, uint32_t count, std::size_t stride,
                         const BytesKey& key);
bool select_rules_avx2(const sigdb::VersionRule* rules, uint32_t count, uint32_t digest_id,
                       uint32_t key_id, CandidateList& out);
#endif

}  // namespace zurin::ident
