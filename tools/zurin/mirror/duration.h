// Durations on the command line: a number with s, m, h or d ("90s", "7d").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zurin::mirror {

// Seconds; nothing when `text` is not a whole number followed by one unit.
std::optional<int64_t> parse_duration(const std::string& text);

}  // namespace zurin::mirror
