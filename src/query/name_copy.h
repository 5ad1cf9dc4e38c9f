// The bounded copy through which names leave the library.
//
// It is strncpy(dest, field, Count): exactly Count bytes of `dest` are
// written, the name's bytes up to its first NUL or up to Count bytes, then
// NULs to make up Count. A name of Count characters or more therefore arrives
// without a terminator, and dest[Count] is never written. The stored field is
// read only within its first Count bytes, since a damaged file may hold a
// field without a NUL.
#pragma once

#include <cstddef>
#include <cstring>

#include "sigdb/format.h"

namespace zurin::query {

// One less than the field: the longest name that a field holds with its
// terminator.
inline constexpr std::size_t kNameCopyCount = sigdb::kNameSize - 1;
inline constexpr std::size_t kAppNameCopyCount = sigdb::kLongNameSize - 1;
static_assert(kNameCopyCount == 63 && kAppNameCopyCount == 127);

template <std::size_t Count, std::size_t FieldSize>
void copy_name(char* dest, const char (&field)[FieldSize]) {
  static_assert(Count < FieldSize, "the copy reads only inside the field");
  const void* nul = std::memchr(field, '\0', Count);
  const std::size_t length =
      nul == nullptr ? Count : static_cast<std::size_t>(static_cast<const char*>(nul) - field);
  std::memcpy(dest, field, length);
  std::memset(dest + length, 0, Count - length);
}

}  // namespace zurin::query
