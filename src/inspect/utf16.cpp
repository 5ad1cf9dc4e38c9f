/*
 * Decodes little-endian 16-bit units one at a time and appends each resulting code point as one to
 * four UTF-8 bytes. The decoding loop settles surrogates first, so the encoder is handed only code
 * points that UTF-8 can hold and makes no check of its own.
 */
#include "inspect/utf16.h"

namespace zurin::inspect {
namespace {

void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

bool high_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low_surrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string utf16le_to_utf8(std::span<const uint8_t> units) {
  std::string out;
  // An odd last byte is dropped by the division: 5 bytes give 2 units.
  const std::size_t count = units.size() / 2;
  const auto unit = [&](std::size_t i) -> uint32_t {
    return uint32_t{units[2 * i]} | uint32_t{units[2 * i + 1]} << 8;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const uint32_t u = unit(i);
    if (u == 0) break;
    if (high_surrogate(u) && i + 1 < count && low_surrogate(unit(i + 1))) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step of i then skips
      // the low half.
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (high_surrogate(u) || low_surrogate(u)) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace zurin::inspect
