// First-match scans over the tables of a loaded signature file.
//
// Tables come from the file as they are: a name field need not hold a NUL,
// and a table may have any number of entries. Every comparison here stays
// inside the entry it looks at, so a hostile table can make a lookup miss
// but never read beyond the table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ident/candidate_list.h"
#include "sigdb/format.h"

namespace zurin::ident {

// The first of `count` entries for which `matches` holds, or null.
template <typename Entry, typename Predicate>
const Entry* find_first(const Entry* table, uint32_t count, Predicate matches) {
  for (uint32_t n = 0; n < count; ++n) {
    if (matches(table[n])) return &table[n];
  }
  return nullptr;
}

// The index of the first of `count` name fields of `width` bytes, `stride`
// bytes apart from `first_field` on, that holds exactly `text`: the same
// bytes, then a NUL, as strcmp would answer without reading past the field
// (a field with no NUL equals no string); `count` if none. Runs the scan
// kernel chosen for this CPU (ident/scan_kernels.h).
uint32_t find_text_index(const char* first_field, uint32_t count, std::size_t stride,
                         std::size_t width, const char* text);

// The first entry whose name field holds exactly `text`, or null.
template <typename Entry, std::size_t Width>
const Entry* find_text(const Entry* table, uint32_t count, char (Entry::*field)[Width],
                       const char* text) {
  static_assert(Width % 32 == 0, "the kernels compare name fields 32 bytes at a time");
  if (count == 0) return nullptr;
  const uint32_t n = find_text_index(table[0].*field, count, sizeof(Entry), Width, text);
  return n < count ? &table[n] : nullptr;
}

// Appends to `out`, ascending, the index of every rule whose digest id and
// key id are the given ones; false when memory for the list ran out. Runs
// the kernel chosen for this CPU.
bool select_rules(const sigdb::VersionRule* rules, uint32_t count, uint32_t digest_id,
                  uint32_t key_id, CandidateList& out);

// The first entry whose digest equals `digest`, or null. Runs the kernel
// chosen for this CPU.
const sigdb::IdDigestEntry* find_digest(const sigdb::IdDigestEntry* table, uint32_t count,
                                        const uint8_t (&digest)[16]);

// The first entry whose first `key_len` key bytes (at most 20) equal those
// at `key`, which may be null when `key_len` is 0: then the first entry.
// Runs the kernel chosen for this CPU.
const sigdb::KeyEntry* find_key(const sigdb::KeyEntry* table, uint32_t count, const uint8_t* key,
                                uint32_t key_len);

}  // namespace zurin::ident
