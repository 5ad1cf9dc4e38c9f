// What the read commands print: aligned tables with a header line, or the
// same content as JSON (--json).
//
// Names come from signature files and may hold any bytes: tables show
// control characters as \xNN so that a hostile name cannot drive the
// terminal, and JSON replaces bytes that are not UTF-8.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/display_text.h"

namespace zurin::cli {

using Json = nlohmann::ordered_json;

class Table {
 public:
  explicit Table(std::vector<std::string> headers) : headers_(std::move(headers)) {}
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  bool empty() const { return rows_.empty(); }
  // The header, then the rows; columns padded to their widest cell, the last
  // one not padded. With `width` (a terminal's columns), the cells of column
  // `squeeze` are cut in the middle ("/srv/app…/setup.exe") as far as the
  // line must shrink to fit, but never below 16 columns.
  void print(std::size_t width = 0, std::size_t squeeze = 0) const;
  // The header and the rows as CSV (RFC 4180), cells shown as tables show
  // them; a cell that a spreadsheet would take for a formula (=, +, -, @)
  // starts with a single quote, so that a file's name cannot run one.
  void print_csv() const;

 private:
  std::vector<std::string> headers_;
  std::vector<std::vector<std::string>> rows_;
};

// The columns of the terminal on stdout; 0 when stdout is no terminal, so
// that what goes to a file or a pipe is never cut.
std::size_t terminal_columns();

// "label  value" lines with the labels aligned.
void print_fields(const std::vector<std::pair<std::string, std::string>>& fields);

void print_json(const Json& value);
// A document of a format of its own (CycloneDX), whose schema allows no
// member it does not name: printed without the KEY_hex twins, its bytes
// carried as that format allows.
void print_json_document(const Json& document);

// Control characters as \xNN, everything else as stored.
std::string printable(const std::string& text);

using zurin::version_text;
Json version_json(uint32_t word);

// A size as every command prints it.
using zurin::size_text;

std::string hex(const uint8_t* bytes, std::size_t size);
using zurin::hex32;

}  // namespace zurin::cli
