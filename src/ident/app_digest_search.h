// The search of the application-digest table: the first entry whose digest
// equals the caller's, in a table sorted ascending by its 16 digest bytes
// (memcmp order), or null.
//
// A digest compares as two big-endian 64-bit words (bytes 0-7, then 8-15),
// which is memcmp order. The search narrows the range by interpolation on
// the first word for a bounded number of steps, each probing a window around
// the estimate, and finishes with a branch-free lower bound on the first
// words (on whole digests from an entry whose first word ties with the
// caller's, so that equal first words cost O(log n) too). MD5 digests are
// uniform, so the estimate is good; a skewed table only costs those few
// steps before plain binary search, so every search is O(log n).
//
// An unsorted table can make a search miss an entry it holds, never read
// outside the table or answer an entry whose digest differs.
#pragma once

#include <cstdint>

#include "sigdb/format.h"

namespace zurin::ident {

const sigdb::DigestEntry* find_app_digest(const sigdb::DigestEntry* table, uint32_t count,
                                          const uint8_t* digest);

}  // namespace zurin::ident
