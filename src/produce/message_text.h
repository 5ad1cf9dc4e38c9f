// Text of a file or a stored name shown to a person: in a table, inside a
// message, or as the message itself. Names may hold any bytes, and none of
// them may drive the terminal or make two different names look alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zurin::produce {

// The length of the well-formed UTF-8 sequence at text[at], or 0 when the
// byte there starts none (a stray continuation, an overlong form, a
// surrogate, a value above U+10FFFF, or a sequence cut short).
inline std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

inline bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

namespace detail {

inline void append_escaped_byte(std::string& out, unsigned char byte) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

// Every byte of `text` as it is but control characters (C0, DEL, and C1 as
// U+0080 to U+009F) and bytes outside well-formed UTF-8, which become
// \xNN; a backslash becomes \\ when `backslash` is set.
inline std::string escape(std::string_view text, bool backslash) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const std::size_t length = utf8_sequence_length(text, at);
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
    if (length == 0 || byte < 0x20 || byte == 0x7F || c1) {
      append_escaped_byte(out, byte);
      at += 1;
      continue;
    }
    if (byte == '\\' && backslash) {
      out += "\\\\";
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

}  // namespace detail

// A name or a file's text as a table or a message shows it: control
// characters and bytes outside UTF-8 as \xNN and the backslash as \\, so
// that no name drives the terminal and two names never show alike.
inline std::string escape_for_display(std::string_view text) { return detail::escape(text, true); }

// A whole line before it reaches the terminal: control characters and bytes
// outside UTF-8 as \xNN, the backslashes of parts already escaped left as
// they are.
inline std::string terminal_safe(std::string_view line) { return detail::escape(line, false); }

// A text inside a message: in single quotes, cut after 40 bytes, control
// characters escaped. A backslash stays one, as the source it quotes has it.
inline std::string quoted_text(std::string_view text) {
  constexpr std::size_t kShown = 40;
  return "'" + terminal_safe(text.substr(0, kShown)) + (text.size() > kShown ? "...'" : "'");
}

}  // namespace zurin::produce
