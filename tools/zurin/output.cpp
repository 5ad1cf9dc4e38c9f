#include "output.h"

#include <algorithm>
#include <iostream>

#include "produce/message_text.h"
#include "toolkit/hex_text.h"

namespace zurin::cli {
namespace {

// Display width in columns, counting a UTF-8 sequence as one column.
std::size_t width_of(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

void print_row(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
  std::string line;
  for (std::size_t n = 0; n < cells.size(); ++n) {
    const std::string cell = printable(cells[n]);
    line += cell;
    if (n + 1 < cells.size() && n < widths.size()) {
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
  for (const auto& [label, value] : fields) width = std::max(width, label.size());
  for (const auto& [label, value] : fields) {
    std::cout << label << std::string(width - label.size() + 2, ' ') << printable(value) << '\n';
  }
}

namespace {

// JSON strings are UTF-8, and bytes outside it print as U+FFFD, which maps
// two different names to one string. So every member whose string is not
// UTF-8 gets a twin, KEY_hex, with its bytes.
Json with_hex_twins(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(with_hex_twins(item));
    return out;
  }
  if (!value.is_object()) return value;
  Json out = Json::object();
  for (const auto& [key, member] : value.items()) {
    out[key] = with_hex_twins(member);
    if (member.is_string() && !produce::is_utf8(member.get_ref<const std::string&>())) {
      const std::string& bytes = member.get_ref<const std::string&>();
      out[key + "_hex"] = hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
  }
  return out;
}

}  // namespace

void print_json(const Json& value) {
  std::cout << with_hex_twins(value).dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

std::string printable(const std::string& text) { return produce::escape_for_display(text); }

Json version_json(uint32_t word) {
  return Json{{"major", word >> 16}, {"minor", word & 0xFFFFu}, {"text", version_text(word)}};
}

std::string hex(const uint8_t* bytes, std::size_t size) { return toolkit::hex_text(bytes, size); }

}  // namespace zurin::cli
