/*
 * Prints command results to standard output as aligned tables, CSV, labelled fields or JSON. Table
 * text is escaped by printable() before it is measured, so widths count what is really shown, and
 * a cell is cut only after that. CSV cells take the same escaping, then the quoting of their
 * format. JSON skips the escaping: bytes that are not UTF-8 are replaced when the value is dumped,
 * and print_json first adds their hex form beside them.
 */
#include "output.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string_view>

#include "produce/message_text.h"
#include "toolkit/hex_text.h"

namespace zurin::cli {
namespace {

// Display width in columns, counting a UTF-8 sequence as one column.
std::size_t width_of(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "é" is two bytes but
    // one column.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// One line of cells already shown as tables show them.
void print_row(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
  std::string line;
  for (std::size_t n = 0; n < cells.size(); ++n) {
    const std::string& cell = cells[n];
    line += cell;
    if (n + 1 < cells.size() && n < widths.size()) {
      // The subtraction is unsigned, so a width must be at least that of its cell; measure() in
      // Table::print sees to that. The 2 is the gap between columns.
      line.append(widths[n] - width_of(cell) + 2, ' ');
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::cout << line << '\n';
}

// `text` cut in the middle to `width` columns, with "…" where it was cut.
std::string cut_in_the_middle(const std::string& text, std::size_t width) {
  // Below 2 columns there is no room for a character beside the ellipsis, so the text stays whole.
  if (width_of(text) <= width || width < 2) return text;
  // Cut at the start of a UTF-8 sequence, counting columns as width_of does.
  const auto prefix = [&](std::size_t columns) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
      // Stops at the lead byte of column number `columns`, so the offset returned does not split a
      // sequence; when the text has fewer columns, it is the text's size.
      if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && seen++ == columns) break;
    }
    return at;
  };
  // One column goes to the ellipsis. For width 16, keep is 15, head 7 and tail 8; a text of 20
  // columns keeps columns 0 to 6 and 12 to 19.
  const std::size_t keep = width - 1;
  const std::size_t head = keep / 2, tail = keep - head;
  const std::size_t tail_start = prefix(width_of(text) - tail);
  return text.substr(0, prefix(head)) + "\u2026" + text.substr(tail_start);
}

}  // namespace

// Lays the table out in full first, and shortens column `squeeze` only when the line is wider than
// `width`. A width of 0 turns cutting off, and a `squeeze` beyond the last column does too.
void Table::print(std::size_t width, std::size_t squeeze) const {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(rows_.size());
  for (const auto& row : rows_) {
    std::vector<std::string> shown;
    for (const std::string& cell : row) shown.push_back(printable(cell));
    rows.push_back(std::move(shown));
  }
  std::vector<std::size_t> widths(headers_.size(), 0);
  const auto measure = [&] {
    std::fill(widths.begin(), widths.end(), 0);
    for (std::size_t n = 0; n < headers_.size(); ++n) widths[n] = width_of(headers_[n]);
    for (const auto& row : rows) {
      for (std::size_t n = 0; n < row.size() && n < widths.size(); ++n) {
        widths[n] = std::max(widths[n], width_of(row[n]));
      }
    }
  };
  measure();
  std::size_t line = 0;
  for (std::size_t n = 0; n < widths.size(); ++n)
    line += widths[n] + (n + 1 < widths.size() ? 2 : 0);
  if (width > 0 && line > width && squeeze < widths.size()) {
    constexpr std::size_t kNarrowest = 16;
    const std::size_t over = line - width;
    // With a line of 100 columns on a terminal of 80, a squeezed column of 50 gets 30, and one of
    // 25 gets 16, not 5. The comparison comes before the subtraction because the sizes are
    // unsigned.
    const std::size_t target =
        std::max(kNarrowest, widths[squeeze] > over ? widths[squeeze] - over : 0);
    for (auto& row : rows) {
      if (squeeze < row.size()) row[squeeze] = cut_in_the_middle(row[squeeze], target);
    }
    // The cut cells need new widths, or the column would still be padded to its old one. The
    // header is not cut, so it can keep the column wider than the target.
    measure();
  }
  print_row(headers_, widths);
  for (const auto& row : rows) print_row(row, widths);
}

std::size_t terminal_columns() {
  if (::isatty(STDOUT_FILENO) != 1) return 0;
  struct winsize size {};
  // A terminal can report 0 columns, which callers would take for "no terminal", so that case
  // falls through to 80.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

namespace {

// Needs a cell that is not empty, since it reads the first and last characters; print_csv_row
// writes empty cells itself.
std::string csv_cell(std::string cell) {
  // A lone "-" (the table's "none") is no formula.
  if (cell.size() > 1 && std::string_view("=+-@").find(cell.front()) != std::string_view::npos) {
    // The quote goes in before the test for quoting, so both can apply: =A1,B1 becomes "'=A1,B1"
    // with the double quotes around it.
    cell.insert(cell.begin(), '\'');
  }
  if (cell.find_first_of(",\"\r\n") == std::string::npos && cell.front() != ' ' &&
      cell.back() != ' ') {
    return cell;
  }
  std::string quoted = "\"";
  // A double quote inside a quoted cell is doubled: a"b is written as "a""b".
  for (char c : cell) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void print_csv_row(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t n = 0; n < cells.size(); ++n) {
    if (n > 0) line += ',';
    line += cells[n].empty() ? std::string() : csv_cell(printable(cells[n]));
  }
  std::cout << line << "\r\n";
}

}  // namespace

void Table::print_csv() const {
  print_csv_row(headers_);
  for (const auto& row : rows_) print_csv_row(row);
}

void print_fields(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::size_t width = 0;
  // Label width is counted in bytes, so labels line up when they are ASCII. Only the values are
  // escaped; labels print as given.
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
    // The output keeps insertion order, so a twin added below comes right after its member.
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

void print_json_document(const Json& document) {
  std::cout << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

std::string printable(const std::string& text) { return produce::escape_for_display(text); }

Json version_json(uint32_t word) {
  // The high 16 bits are the major number and the low 16 the minor: 0x00020005 gives major 2,
  // minor 5.
  return Json{{"major", word >> 16}, {"minor", word & 0xFFFFu}, {"text", version_text(word)}};
}

std::string hex(const uint8_t* bytes, std::size_t size) { return toolkit::hex_text(bytes, size); }

}  // namespace zurin::cli
