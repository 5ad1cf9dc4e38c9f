// Text from a source line or a stored name, shown inside a message: in
// single quotes, cut after 40 bytes, control characters as \xNN, so that a
// message stays one line and cannot drive a terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zurin::produce {

// Control characters as \xNN, every other byte as it is.
inline std::string escape_control_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

inline std::string quoted_text(std::string_view text) {
  constexpr std::size_t kShown = 40;
  return "'" + escape_control_bytes(text.substr(0, kShown)) + (text.size() > kShown ? "...'" : "'");
}

}  // namespace zurin::produce
