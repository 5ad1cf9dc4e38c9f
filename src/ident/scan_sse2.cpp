// The SSE2 scan kernels (every x86-64 CPU has SSE2).
//
// Text: one 16-byte compare rejects a field that differs from the string in
// its first 16 bytes (or in its NUL, for a shorter string); the rest of a
// field that passes is compared 16 bytes at a time, with no call.
//
// Rules: 4 at a time, as 7 vectors of 4 words (ident/rule_block.h), and two
// such blocks a step. A step first asks whether any word of its 8 rules
// equals the wanted digest id, which almost no word does; just a step that
// has one is compared field by field.
#if defined(__x86_64__)

#include <emmintrin.h>

#include "ident/rule_block.h"
#include "ident/scan_kernels.h"

namespace zurin::ident {
namespace {

inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// The bits of the 16 bytes at `offset` that a comparison covers.
inline uint32_t chunk_mask(std::size_t compared, std::size_t offset) {
  const std::size_t left = compared - offset;
  return left >= 16 ? 0xFFFFu : (1u << left) - 1;
}

inline uint32_t equal_bytes(const char* field, const unsigned char* key) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load128(field), load128(key))));
}

}  // namespace

uint32_t find_text_sse2(const char* first_field, uint32_t count, std::size_t stride,
                        std::size_t width, const TextKey& key) {
  if (key.compared > width) return count;
  const __m128i head = load128(key.bytes);
  const uint32_t head_mask = chunk_mask(key.compared, 0);
  const char* field = first_field;
  for (uint32_t n = 0; n < count; ++n, field += stride) {
    const auto equal =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load128(field), head)));
    if ((equal & head_mask) != head_mask) continue;
    // `compared` <= `width`, a multiple of 16: every chunk read lies inside
    // the field.
    std::size_t at = 16;
    while (at < key.compared) {
      const uint32_t mask = chunk_mask(key.compared, at);
      if ((equal_bytes(field + at, key.bytes + at) & mask) != mask) break;
      at += 16;
    }
    if (at >= key.compared) return n;
  }
  return count;
}

uint32_t find_bytes_sse2(const unsigned char* first, uint32_t count, std::size_t stride,
                         const BytesKey& key) {
  const __m128i wanted = load128(key.bytes);
  const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(load128(key.mask)));
  const unsigned char* at = first;
  for (uint32_t n = 0; n < count; ++n, at += stride) {
    const auto equal =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load128(at), wanted)));
    if ((equal & mask) == mask) return n;
  }
  return count;
}

bool select_rules_sse2(const sigdb::VersionRule* rules, uint32_t count, uint32_t digest_id,
                       uint32_t key_id, CandidateList& out) {
  using Block = RuleBlock<4>;
  constexpr std::size_t kBlockBytes = sizeof(sigdb::VersionRule) * 4;
  const Block::Patterns patterns = Block::patterns(digest_id, key_id);
  __m128i wanted[7];
  for (int v = 0; v < 7; ++v) wanted[v] = load128(patterns.words + 4 * v);
  const __m128i digest = _mm_set1_epi32(static_cast<int>(digest_id));
  const auto* table = reinterpret_cast<const unsigned char*>(rules);
  const auto lanes_of = [&](const unsigned char* words) {
    uint64_t lanes = 0;
    for (int v = 0; v < 7; ++v) {
      const __m128i equal = _mm_cmpeq_epi32(load128(words + 16 * v), wanted[v]);
      lanes |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(equal))) << (4 * v);
    }
    return lanes;
  };
  uint32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const unsigned char* words = table + std::size_t{k} * sizeof(sigdb::VersionRule);
    __m128i any = _mm_cmpeq_epi32(load128(words), digest);
    for (int v = 1; v < 14; ++v) {
      any = _mm_or_si128(any, _mm_cmpeq_epi32(load128(words + 16 * v), digest));
    }
    if (_mm_movemask_epi8(any) == 0) continue;
    if (!Block::append_matches(lanes_of(words), k, out) ||
        !Block::append_matches(lanes_of(words + kBlockBytes), k + 4, out)) {
      return false;
    }
  }
  return select_rules_from(rules, k, count, digest_id, key_id, out);
}

}  // namespace zurin::ident

#endif  // __x86_64__
