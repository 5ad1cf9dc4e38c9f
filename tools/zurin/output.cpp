/*
 * Formats what commands print. Tables are measured in a first pass and printed in a second, both
 * on the escaped text, so that padding matches what is shown. Fields and tables pass their values
 * through printable(), while JSON leaves escaping to its own writer.
 */
#include "output.h"

#include <algorithm>
#include <iostream>

#include "produce/hex_text.h"
#include "produce/quoted_text.h"

namespace zurin::cli {
namespace {

// Display width in columns, counting a UTF-8 sequence as one column.
std::size_t width_of(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // Continuation bytes have the form 10xxxxxx and are not counted: of the bytes C3 A9, only C3
    // counts, giving one column.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

void print_row(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
  std::string line;
  for (std::size_t n = 0; n < cells.size(); ++n) {
    const std::string cell = printable(cells[n]);
    line += cell;
    if (n + 1 < cells.size() && n < widths.size()) {
      // Cannot go below zero, as print() measured these same cells. Cells beyond the last header
      // have no width and are not padded.
      line.append(widths[n] - width_of(cell) + 2, ' ');
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::cout << line << '\n';
}

}  // namespace

void Table::print() const {
  std::vector<std::size_t> widths(headers_.size(), 0);
  const auto measure = [&](const std::vector<std::string>& row) {
    for (std::size_t n = 0; n < row.size() && n < widths.size(); ++n) {
      widths[n] = std::max(widths[n], width_of(printable(row[n])));
    }
  };
  measure(headers_);
  for (const auto& row : rows_) measure(row);
  print_row(headers_, widths);
  for (const auto& row : rows_) print_row(row, widths);
}

void print_fields(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::size_t width = 0;
  // Labels are measured in bytes, so they line up only if they are plain ASCII.
  for (const auto& [label, value] : fields) width = std::max(width, label.size());
  for (const auto& [label, value] : fields) {
    std::cout << label << std::string(width - label.size() + 2, ' ') << printable(value)
              << '\n';
  }
}

void print_json(const Json& value) {
  // Without the replace handler, dump() throws on text that is not valid UTF-8.
  std::cout << value.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

std::string printable(const std::string& text) { return produce::escape_control_bytes(text); }

Json version_json(uint32_t word) {
  // The word 0x00020005 gives major 2 and minor 5.
  return Json{{"major", word >> 16}, {"minor", word & 0xFFFFu}, {"text", version_text(word)}};
}

std::string hex(const uint8_t* bytes, std::size_t size) { return produce::hex_text(bytes, size); }

}  // namespace zurin::cli
