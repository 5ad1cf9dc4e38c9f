// Values of the file formats as people read them, the same in every message
// and table: a version word as "1.10", a checksum as "0x1234abcd", a name
// field as the text before its NUL, a size as "2998 bytes" or "12.3 MiB".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace zurin {

// "MAJOR.MINOR" from its two halves, or from a version word (major in bits
// 31 to 16, minor in bits 15 to 0).
inline std::string version_text(uint32_t major, uint32_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}
inline std::string version_text(uint32_t word) { return version_text(word >> 16, word & 0xFFFFu); }

// "0x" and eight lower-case hex digits.
inline std::string hex32(uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// The text of a fixed-size name field: up to its first NUL, or all `width`
// bytes when it has none.
inline std::string field_text(const char* field, std::size_t width) {
  return std::string(field, strnlen(field, width));
}
template <std::size_t N>
std::string field_text(const char (&field)[N]) {
  return field_text(field, N);
}

// A size in bytes up to 1 MiB, in MiB with one decimal above.
inline std::string size_text(uint64_t bytes) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  if (bytes <= kMiB) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / kMiB);
  return text;
}

}  // namespace zurin
