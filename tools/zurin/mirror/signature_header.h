// The one thing the mirror commands read from a signature file's header: its
// version word, from a file that starts as a signature file does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zurin::mirror {

// The version word (offset 4) of a "ZRNL" file that holds more than its
// header; nothing for anything else. `file` may be just its first
// kSignatureProbeSize bytes.
std::optional<uint32_t> signature_version(std::string_view file);

// The base version word of a "ZRND" file's header; nothing for anything else.
std::optional<uint32_t> delta_base_version(std::string_view file);

// How much of a file signature_version and delta_base_version need.
inline constexpr std::size_t kSignatureProbeSize = 33;

}  // namespace zurin::mirror
