// Blocks of version rules compared as vectors of 32-bit words, shared by the
// vector kernels of candidate selection.
//
// A VersionRule is 7 words, so `Rules` rules side by side are exactly 7
// vectors of `Rules` words, and word j of a block is field j % 7 of rule
// j / 7 (the digest id is field 4, the key id field 6). A kernel compares
// each vector with its pattern from patterns() and puts the 7 lane masks
// side by side, vector v at bit v * Rules: bit j then says whether word j
// holds the wanted id of its field. Words of other fields are compared with
// 0 and their bits ignored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ident/candidate_list.h"
#include "sigdb/format.h"

namespace zurin::ident {

template <uint32_t Rules>
struct RuleBlock {
  static_assert(sizeof(sigdb::VersionRule) == 7 * sizeof(uint32_t));
  static_assert(offsetof(sigdb::VersionRule, digest_id) == 4 * sizeof(uint32_t));
  static_assert(offsetof(sigdb::VersionRule, key_id) == 6 * sizeof(uint32_t));
  static_assert(7 * Rules <= 64, "a block's lane masks fill one 64-bit word");

  struct Patterns {
    alignas(32) uint32_t words[7 * Rules];
  };

  static Patterns patterns(uint32_t digest_id, uint32_t key_id) {
    Patterns p{};
    for (uint32_t j = 0; j < 7 * Rules; ++j) {
      p.words[j] = j % 7 == 4 ? digest_id : j % 7 == 6 ? key_id : 0;
    }
    return p;
  }

  // The bit of each rule's digest id, 7r + 4.
  static constexpr uint64_t digest_bits() {
    uint64_t bits = 0;
    for (uint32_t r = 0; r < Rules; ++r) bits |= uint64_t{1} << (7 * r + 4);
    return bits;
  }

  // Appends the rules of the block at `first` whose digest id and key id
  // (bits 7r + 4 and 7r + 6 of `lanes`) both matched, ascending.
  static bool append_matches(uint64_t lanes, uint32_t first, CandidateList& out) {
    for (uint64_t hits = lanes & (lanes >> 2) & digest_bits(); hits != 0; hits &= hits - 1) {
      const auto bit = static_cast<uint32_t>(__builtin_ctzll(hits));
      if (!out.push_back(static_cast<int32_t>(first + (bit - 4) / 7))) return false;
    }
    return true;
  }
};

// The rules from `from` to `count` one at a time: the tail after the last
// whole block.
inline bool select_rules_from(const sigdb::VersionRule* rules, uint32_t from, uint32_t count,
                              uint32_t digest_id, uint32_t key_id, CandidateList& out) {
  for (uint32_t k = from; k < count; ++k) {
    if (rules[k].key_id == key_id && rules[k].digest_id == digest_id &&
        !out.push_back(static_cast<int32_t>(k))) {
      return false;
    }
  }
  return true;
}

}  // namespace zurin::ident
