// Bytes as lower-case hex digits, two a byte: digests and keys in sources,
// findings and the program's tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zurin::produce {

inline std::string hex_text(const uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

}  // namespace zurin::produce
