#include "mirror/signature_header.h"

#include <cstring>

namespace zurin::mirror {

std::optional<uint32_t> signature_version(std::string_view file) {
  if (file.size() < 33 || std::memcmp(file.data(), "ZRNL", 4) != 0) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(file.data());
  return static_cast<uint32_t>(p[4]) | static_cast<uint32_t>(p[5]) << 8 |
         static_cast<uint32_t>(p[6]) << 16 | static_cast<uint32_t>(p[7]) << 24;
}

}  // namespace zurin::mirror
