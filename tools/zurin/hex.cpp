/*
 * Decodes hex text two digits at a time and refuses the whole text on an odd length or one bad
 * character.
 */
#include "hex.h"

namespace zurin::cli {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::vector<uint8_t>> parse_hex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t n = 0; n < text.size(); n += 2) {
    const int high = digit_value(text[n]);
    const int low = digit_value(text[n + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The first digit is the high half: "3f" gives 3 and 15, so 48 + 15 = 63.
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return bytes;
}

}  // namespace zurin::cli
