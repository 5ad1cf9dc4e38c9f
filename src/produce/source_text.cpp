#include "produce/source_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "produce/message_text.h"

namespace zurin::produce {
namespace {

bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// Returns -1 for a character that is no hex digit, which read_quoted tests before it combines two
// digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The escapes besides \xNN: the character after the backslash, and the byte
// it stands for.
struct Escape {
  char letter;
  char byte;
};
constexpr Escape kEscapes[] = {{'"', '"'}, {'\\', '\\'}, {'t', '\t'}, {'n', '\n'}, {'r', '\r'}};

std::string known_escapes() {
  std::string out = "(the escapes are";
  for (const Escape& e : kEscapes) out += std::string(" \\") + e.letter;
  return out + " \\xNN)";
}

}  // namespace

bool needs_quotes(std::string_view text) {
  // An empty bare field would read back as missing, and a leading quote would start a quoted text.
  if (text.empty() || text.front() == '"') return true;
  if (is_source_space(text.front()) || is_source_space(text.back())) return true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "C#" stays bare, but "a #b" needs quotes, or the parser would cut it to "a".
    if (is_control(text[i]) || is_comment_mark(text, i)) return true;
  }
  return false;
}

std::string source_field(std::string_view text) {
  if (!needs_quotes(text)) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    const Escape* escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                        [c](const Escape& e) { return e.byte == c; });
    if (escape != std::end(kEscapes)) {
      out += '\\';
      out += escape->letter;
    } else if (is_control(c)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

QuotedField read_quoted(std::string_view line) {
  QuotedField out;
  // Starts after the opening quote, which the caller has already seen.
  for (std::size_t i = 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      out.length = i + 1;
      return out;
    }
    if (c != '\\') {
      out.text += c;
      continue;
    }
    // A backslash as the last byte escapes nothing, so the text counts as unclosed.
    if (i + 1 == line.size()) break;
    const char e = line[++i];
    const Escape* escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                        [e](const Escape& k) { return k.letter == e; });
    if (escape != std::end(kEscapes)) {
      out.text += escape->byte;
      continue;
    }
    // For \x41 the digits give 4 << 4 | 1, the byte 65. The bounds test comes first so that both
    // digits lie within the line.
    if (e == 'x' && i + 2 < line.size() && hex_value(line[i + 1]) >= 0 &&
        hex_value(line[i + 2]) >= 0) {
      out.text += static_cast<char>(hex_value(line[i + 1]) << 4 | hex_value(line[i + 2]));
      i += 2;
      continue;
    }
    const std::size_t shown = e == 'x' ? 4 : 2;  // "\x" and the two bytes that are not hex
    out.error =
        "has a bad escape " + quoted_text(line.substr(i - 1, shown)) + " " + known_escapes();
    return out;
  }
  out.error = "has no closing quote";
  return out;
}

}  // namespace zurin::produce
