// Text from a source line or a stored name, shown inside a message: in
// single quotes, cut after 40 bytes, control characters as \xNN, so that a
// message stays one line and cannot drive a terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zurin::produce {

inline std::string quoted_text(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string out = "'";
  for (char c : text.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + (text.size() > kShown ? "...'" : "'");
}

}  // namespace zurin::produce
