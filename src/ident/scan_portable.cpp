// The portable scan kernels: plain C++ on 64-bit words.
#include <cstring>

#include "ident/rule_block.h"
#include "ident/scan_kernels.h"

namespace zurin::ident {
namespace {

inline uint64_t load64(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The bytes of the word at `offset` that a comparison covers, as a mask.
inline uint64_t word_mask(std::size_t compared, std::size_t offset) {
  const std::size_t left = compared - offset;
  return left >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * left)) - 1;
}

}  // namespace

TextKey::TextKey(const char* text) : bytes{}, mask{}, compared(std::strlen(text) + 1) {
  if (compared > kBytes) return;  // longer than any field: the kernels look no further
  std::memcpy(bytes, text, compared);
  std::memset(mask, 0xFF, compared);
}

uint32_t find_text_portable(const char* first_field, uint32_t count, std::size_t stride,
                            std::size_t width, const TextKey& key) {
  if (key.compared > width) return count;
  // Most fields differ within the first word, so it is tested alone; the
  // words after it only for a field that passes. `compared` <= `width`, so
  // every word read lies inside the field.
  const uint64_t head = load64(key.bytes), head_mask = word_mask(key.compared, 0);
  const char* field = first_field;
  for (uint32_t n = 0; n < count; ++n, field += stride) {
    if (((load64(field) ^ head) & head_mask) != 0) continue;
    std::size_t at = 8;
    while (at < key.compared &&
           ((load64(field + at) ^ load64(key.bytes + at)) & word_mask(key.compared, at)) == 0) {
      at += 8;
    }
    if (at >= key.compared) return n;
  }
  return count;
}

uint32_t find_bytes_portable(const unsigned char* first, uint32_t count, std::size_t stride,
                             const BytesKey& key) {
  const uint64_t low = load64(key.bytes), high = load64(key.bytes + 8);
  const uint64_t low_mask = load64(key.mask), high_mask = load64(key.mask + 8);
  const unsigned char* at = first;
  for (uint32_t n = 0; n < count; ++n, at += stride) {
    if ((((load64(at) ^ low) & low_mask) | ((load64(at + 8) ^ high) & high_mask)) == 0) return n;
  }
  return count;
}

bool select_rules_portable(const sigdb::VersionRule* rules, uint32_t count, uint32_t digest_id,
                           uint32_t key_id, CandidateList& out) {
  return select_rules_from(rules, 0, count, digest_id, key_id, out);
}

}  // namespace zurin::ident
