// The certificate table of a PE file: where Windows allows it to lie, and
// the WIN_CERTIFICATE entries it holds.
//
// The table follows the headers and every section's raw data and ends the
// file, so that every byte the loader maps is covered by the digest and
// nothing but the table escapes it. Entries start on 8-byte boundaries;
// each holds one PKCS#7 SignedData followed by at most 7 zero bytes of
// padding, and the bytes that round an entry up to the next boundary are
// zero too: any other byte would be data outside the signature that the
// digest does not cover.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "inspect/authenticode.h"

namespace zurin::inspect {

// Why the layout's table is not where Windows takes one, or "".
std::string certificate_table_problem(const AuthenticodeLayout& layout);

// One entry of the table: its PKCS#7 DER, or why it is none.
struct TableEntry {
  uint64_t offset = 0;
  std::span<const uint8_t> der;
  std::string damage;  // non-empty: not a signature that can be checked
};

// The entries of `table` in order, at most `max_entries` (a last one then
// says that the rest are not read). A walk that cannot go on ends with an
// entry that says why.
std::vector<TableEntry> walk_certificate_table(std::span<const uint8_t> table,
                                               std::size_t max_entries);

}  // namespace zurin::inspect
