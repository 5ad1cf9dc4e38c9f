// Hex digits on the command line: digests and key bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zurin::cli {

// The bytes of an even number of hex digits (either case), or nothing.
std::optional<std::vector<uint8_t>> parse_hex(const std::string& text);

}  // namespace zurin::cli
