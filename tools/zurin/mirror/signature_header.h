// The one thing the mirror commands read from a signature file's header: its
// version word, from a file that starts as a signature file does.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zurin::mirror {

// The version word (offset 4) of a "ZRNL" file that holds more than its
// header; nothing for anything else.
std::optional<uint32_t> signature_version(std::string_view file);

}  // namespace zurin::mirror
