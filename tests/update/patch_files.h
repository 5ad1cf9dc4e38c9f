// Signature files of three versions and deltas between them, for the patch
// tests.
#pragma once

#include <cstdint>
#include <string>

#include "support/delta_writer.h"
#include "support/test_bytes.h"

namespace zurin::test {

inline constexpr uint32_t kVersionA = 0x00010000u;
inline constexpr uint32_t kVersionB = 0x00010001u;
inline constexpr uint32_t kVersionC = 0x00020000u;

// A loadable signature file holding `version` at offset 4 and a category
// table whose contents depend on it.
Bytes signature_file(uint32_t version);

// A delta from `from` to `to` (both signature files): base version and
// version taken from their headers.
DeltaWriter delta_between(const Bytes& from, const Bytes& to);

// A delta from `from` whose result is `result`, whatever that holds.
DeltaWriter delta_to_bytes(const Bytes& from, const Bytes& result);

// The permission bits of the file at `path`.
unsigned permission_bits(const std::string& path);

}  // namespace zurin::test
