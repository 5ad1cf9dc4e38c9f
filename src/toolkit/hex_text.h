// Bytes as lower-case hex digits, two a byte: digests and keys in sources,
// findings, the program's tables and the mirror's SHA-256 texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zurin::toolkit {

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

inline std::string hex_text(std::string_view bytes) {
  return hex_text(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace zurin::toolkit
