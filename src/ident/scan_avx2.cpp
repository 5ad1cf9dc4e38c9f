// The AVX2 kernel of candidate selection: 8 rules at a time, as 7 vectors of
// 8 words (ident/rule_block.h). This file is built for AVX2 as a whole; it
// runs only on CPUs that have it (table_scan.cpp checks).
#if defined(__x86_64__)

#include <immintrin.h>

#include "ident/rule_block.h"
#include "ident/scan_kernels.h"

namespace zurin::ident {

bool select_rules_avx2(const sigdb::VersionRule* rules, uint32_t count, uint32_t digest_id,
                       uint32_t key_id, CandidateList& out) {
  using Block = RuleBlock<8>;
  const Block::Patterns patterns = Block::patterns(digest_id, key_id);
  __m256i wanted[7];
  for (int v = 0; v < 7; ++v) {
    wanted[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(patterns.words + 8 * v));
  }
  const auto* words = reinterpret_cast<const unsigned char*>(rules);
  uint32_t k = 0;
  for (; k + 8 <= count; k += 8, words += sizeof(sigdb::VersionRule) * 8) {
    uint64_t lanes = 0;
    for (int v = 0; v < 7; ++v) {
      const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 32 * v));
      const __m256i equal = _mm256_cmpeq_epi32(block, wanted[v]);
      lanes |= static_cast<uint64_t>(static_cast<uint32_t>(
                   _mm256_movemask_ps(_mm256_castsi256_ps(equal))))
               << (8 * v);
    }
    if (!Block::append_matches(lanes, k, out)) return false;
  }
  return select_rules_from(rules, k, count, digest_id, key_id, out);
}

}  // namespace zurin::ident

#endif  // __x86_64__
