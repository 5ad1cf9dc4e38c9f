// A text field of a signature source (a NAME, TEXT, SUBJECT or SOURCE), in
// its two forms:
//
//   bare     the rest of the line without its comment, trimmed of whitespace;
//            not empty, and not starting with '"'
//   quoted   from a '"' that is the field's first character to the next
//            unescaped '"'; \" \\ \t \n \r and \xNN (two hex digits) are the
//            escapes, every other byte stands for itself; only whitespace or
//            a comment may follow the closing quote
//
// The writer quotes exactly the texts whose bare form would not read back as
// they are, and those holding a control byte, so that a written line shows
// every byte of its text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zurin::produce {

// The whitespace that separates fields and that a bare text is trimmed of.
inline bool is_source_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// A '#' that starts the line or follows whitespace begins a comment; any
// other '#' is part of the text ("C#").
inline bool is_comment_mark(std::string_view line, std::size_t i) {
  return line[i] == '#' && (i == 0 || is_source_space(line[i - 1]));
}

// Whether `text` must be quoted to come back from a source line as it is.
bool needs_quotes(std::string_view text);

// `text` as a source field: bare when it can be, quoted when it must be.
std::string source_field(std::string_view text);

struct QuotedField {
  std::string text;        // the decoded bytes
  std::size_t length = 0;  // of the field, both quotes included
  std::string error;       // why it is not a quoted text ("has no closing quote"); empty if it is
};

// Reads the quoted text that `line` starts with (its first byte is '"').
QuotedField read_quoted(std::string_view line);

}  // namespace zurin::produce
