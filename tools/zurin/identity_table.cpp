/*
 * Fills a table with one row per file, ending in the application's columns.
 */
#include "identity_table.h"

namespace zurin::cli {

std::vector<std::string> IdentityTable::headers(std::vector<std::string> extra) {
  std::vector<std::string> all{"FILE", "MD5"};
  all.insert(all.end(), extra.begin(), extra.end());
  // Has to keep the order in which Database::app_cells() appends its cells.
  for (const char* h : {"APP ID", "APPLICATION", "CATEGORY", "VENDOR"}) all.emplace_back(h);
  return all;
}

IdentityTable::IdentityTable(const Database& db, std::vector<std::string> extra)
    : db_(db), table_(headers(std::move(extra))) {}

void IdentityTable::identified(std::vector<std::string> cells, uint32_t app_id) {
  table_.add(db_.app_cells(std::move(cells), app_id));
}

void IdentityTable::unidentified(std::vector<std::string> cells) {
  // These fill APP ID and APPLICATION; the row gets no cells for category and vendor.
  cells.emplace_back("-");
  cells.emplace_back("(unidentified)");
  table_.add(std::move(cells));
}

}  // namespace zurin::cli
