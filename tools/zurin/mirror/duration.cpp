/*
 * Takes the last character as the unit and everything before it as decimal digits, so signs,
 * blanks and fractions are refused.
 */
#include "mirror/duration.h"

namespace zurin::mirror {

std::optional<int64_t> parse_duration(const std::string& text) {
  // At most 11 digits get through, and 99999999999 days is about 8.6e15 seconds, well within
  // int64_t.
  if (text.size() < 2 || text.size() > 12) return std::nullopt;
  int64_t unit = 0;
  switch (text.back()) {
    case 's': unit = 1; break;
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    case 'd': unit = 86400; break;
    default: return std::nullopt;
  }
  int64_t n = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    n = n * 10 + (text[i] - '0');
  }
  return n * unit;
}

}  // namespace zurin::mirror
