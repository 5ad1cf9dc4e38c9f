// The AVX2 scan kernels. This file is built for AVX2 as a whole; it runs
// only on CPUs that have it (table_scan.cpp checks).
//
// Text: a field is rejected by two instructions, an exclusive or of its
// first 32 bytes with the key's and a test of the result under the mask of
// the bytes compared (the key's bytes and NUL); only a field that passes is
// compared further, 32 bytes at a time.
//
// Digests and keys: 16 bytes an entry, rejected the same way.
//
// Rules: 8 at a time, as 7 vectors of 8 words (ident/rule_block.h), and two
// such blocks a step. A step first asks whether any word of its 16 rules
// equals the wanted digest id, which almost no word does (only the rules of
// one digest carry its id); just a step that has one is compared field by
// field.
#if defined(__x86_64__)

#include <immintrin.h>

#include "ident/rule_block.h"
#include "ident/scan_kernels.h"

namespace zurin::ident {
namespace {

inline __m256i load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

// Whether the 32 bytes at `field + at` equal the key's under its mask.
inline bool chunk_equal(const char* field, const TextKey& key, std::size_t at) {
  return _mm256_testz_si256(_mm256_xor_si256(load256(field + at), load256(key.bytes + at)),
                            load256(key.mask + at)) != 0;
}

using Block = RuleBlock<8>;

// The lane masks of the block of 8 rules at `words`.
inline uint64_t block_lanes(const unsigned char* words, const __m256i (&wanted)[7]) {
  uint64_t lanes = 0;
  for (int v = 0; v < 7; ++v) {
    const __m256i equal = _mm256_cmpeq_epi32(load256(words + 32 * v), wanted[v]);
    lanes |=
        static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(equal))))
        << (8 * v);
  }
  return lanes;
}

constexpr std::size_t kBlockBytes = sizeof(sigdb::VersionRule) * 8;

// The first step of 16 rules from `k` on with a word equal to `digest`, as
// the index of its first rule; the index of the last whole step after the
// table (k + 16 > count) when none has.
inline uint32_t next_step_with(const unsigned char* table, uint32_t k, uint32_t count,
                               __m256i digest) {
  for (; k + 16 <= count; k += 16) {
    const unsigned char* words = table + std::size_t{k} * sizeof(sigdb::VersionRule);
    __m256i any = _mm256_cmpeq_epi32(load256(words), digest);
    for (int v = 1; v < 14; ++v) {
      any = _mm256_or_si256(any, _mm256_cmpeq_epi32(load256(words + 32 * v), digest));
    }
    if (_mm256_testz_si256(any, any) == 0) return k;
  }
  return k;
}

}  // namespace

uint32_t find_text_avx2(const char* first_field, uint32_t count, std::size_t stride,
                        std::size_t width, const TextKey& key) {
  if (key.compared > width) return count;
  const __m256i head = load256(key.bytes);
  const __m256i head_mask = load256(key.mask);
  const auto head_differs = [&](const char* field) {
    return _mm256_testz_si256(_mm256_xor_si256(load256(field), head), head_mask) == 0;
  };
  // `compared` <= `width`, a multiple of 32: every chunk read lies inside
  // the field.
  const auto holds_key = [&](const char* field) {
    if (head_differs(field)) return false;
    std::size_t at = 32;
    while (at < key.compared && chunk_equal(field, key, at)) at += 32;
    return at >= key.compared;
  };
  // Four fields a step, so that the loop's own count and branch are paid
  // once for four rejections.
  uint32_t n = 0;
  const char* field = first_field;
  for (; n + 4 <= count; n += 4, field += 4 * stride) {
    if (head_differs(field) && head_differs(field + stride) && head_differs(field + 2 * stride) &&
        head_differs(field + 3 * stride)) {
      continue;
    }
    for (uint32_t k = 0; k < 4; ++k) {
      if (holds_key(field + k * stride)) return n + k;
    }
  }
  for (; n < count; ++n, field += stride) {
    if (holds_key(field)) return n;
  }
  return count;
}

uint32_t find_bytes_avx2(const unsigned char* first, uint32_t count, std::size_t stride,
                         const BytesKey& key) {
  const __m128i wanted = _mm_load_si128(reinterpret_cast<const __m128i*>(key.bytes));
  const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(key.mask));
  const auto differs = [&](const unsigned char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_testz_si128(_mm_xor_si128(bytes, wanted), mask) == 0;
  };
  // Four entries a step, as for text.
  uint32_t n = 0;
  const unsigned char* at = first;
  for (; n + 4 <= count; n += 4, at += 4 * stride) {
    if (differs(at) && differs(at + stride) && differs(at + 2 * stride) &&
        differs(at + 3 * stride)) {
      continue;
    }
    break;
  }
  for (; n < count; ++n, at += stride) {
    if (!differs(at)) return n;
  }
  return count;
}

bool select_rules_avx2(const sigdb::VersionRule* rules, uint32_t count, uint32_t digest_id,
                       uint32_t key_id, CandidateList& out) {
  const Block::Patterns patterns = Block::patterns(digest_id, key_id);
  __m256i wanted[7];
  for (int v = 0; v < 7; ++v) {
    wanted[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(patterns.words + 8 * v));
  }
  const __m256i digest = _mm256_set1_epi32(static_cast<int>(digest_id));
  const auto* table = reinterpret_cast<const unsigned char*>(rules);
  uint32_t k = next_step_with(table, 0, count, digest);
  while (k + 16 <= count) {
    const unsigned char* words = table + std::size_t{k} * sizeof(sigdb::VersionRule);
    if (!Block::append_matches(block_lanes(words, wanted), k, out) ||
        !Block::append_matches(block_lanes(words + kBlockBytes, wanted), k + 8, out)) {
      return false;
    }
    k = next_step_with(table, k + 16, count, digest);
  }
  return select_rules_from(rules, k, count, digest_id, key_id, out);
}

}  // namespace zurin::ident

#endif  // __x86_64__
