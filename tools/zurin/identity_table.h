// The table that zurin identify and zurin scan print: a file, its MD5, any
// columns of the command's own, then the application it was named as.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database.h"
#include "output.h"

namespace zurin::cli {

class IdentityTable {
 public:
  // Headers FILE, MD5, `extra`..., APP ID, APPLICATION, CATEGORY, VENDOR.
  explicit IdentityTable(const Database& db, std::vector<std::string> extra = {});

  // `cells` holds the file, its MD5 and one cell per extra column.
  void identified(std::vector<std::string> cells, uint32_t app_id);
  void unidentified(std::vector<std::string> cells);
  // Nothing when no file made a row: a header over no rows says nothing.
  // With `width`, the FILE cells are cut in the middle to fit it.
  void print(std::size_t width = 0) const {
    if (!table_.empty()) table_.print(width, 0);
  }
  void print_csv() const { table_.print_csv(); }

 private:
  static std::vector<std::string> headers(std::vector<std::string> extra);
  const Database& db_;
  Table table_;
};

}  // namespace zurin::cli
