// First-match scans over the tables of a loaded signature file.
//
// Tables come from the file as they are: a name field need not hold a NUL,
// and a table may have any number of entries. Every comparison here stays
// inside the entry it looks at, so a hostile table can make a lookup miss
// but never read beyond the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zurin::ident {

// The first of `count` entries for which `matches` holds, or null.
template <typename Entry, typename Predicate>
const Entry* find_first(const Entry* table, uint32_t count, Predicate matches) {
  for (uint32_t n = 0; n < count; ++n) {
    if (matches(table[n])) return &table[n];
  }
  return nullptr;
}

// Whether a stored name field holds exactly the string `text` of `length`
// bytes (its strlen): the same bytes, then the field's NUL. This is what
// strcmp would answer, without reading the field past its width; a field
// with no NUL equals no string.
template <std::size_t Width>
bool field_equals(const char (&field)[Width], const char* text, std::size_t length) {
  return length < Width && field[length] == '\0' && std::memcmp(field, text, length) == 0;
}

}  // namespace zurin::ident
