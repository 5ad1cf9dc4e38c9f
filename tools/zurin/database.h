// The signature database a read command works on, loaded through the library,
// with the catalogue resolved into names.
//
// Opening refuses what cannot be used with the reason in words: the input
// checks of platform.h's InputFile first, then the library's load; when that fails, the
// file is scanned (produce/signature_scan.h) to say where and why.
#pragma once

#include <zurin.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output.h"
#include "produce/signature_model.h"
#include "produce/signature_scan.h"
#include "sigdb/loaded_database.h"

namespace zurin::cli {

// The catalogue's rows are the database model's (origin 0: they come from
// the library, not from a place in a file).
using produce::AppRow;
using produce::NamedRow;

class Database {
 public:
  // Throws Failure (exit status 3) when the file cannot be used.
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  zurin_handle handle() const { return handle_; }
  const std::string& path() const { return path_; }
  // The loaded tables, for counts.
  const sigdb::LoadedDatabase& tables() const;

  std::vector<NamedRow> categories() const;
  std::vector<NamedRow> groups() const;
  std::vector<NamedRow> vendors() const;
  std::vector<NamedRow> trusted_vendors() const;
  std::vector<AppRow> apps() const;

  std::optional<AppRow> app(uint32_t id) const;
  std::optional<std::string> category_name(uint32_t id) const;
  std::optional<std::string> group_name(uint32_t id) const;
  std::optional<std::string> vendor_name(uint32_t id) const;
  std::optional<std::string> trusted_vendor_name(uint32_t id) const;
  std::optional<uint32_t> group_of(uint32_t category) const;

  // An application with its category, group and vendor resolved: as JSON,
  // and as "Name (category Web browsers, vendor Bluefin Labs)".
  Json app_json(uint32_t id) const;
  std::string app_text(uint32_t id) const;
  // A table row: `first` cells, then the application's id, name, category
  // and vendor.
  std::vector<std::string> app_cells(std::vector<std::string> first, uint32_t id) const;

 private:
  std::string path_;
  zurin_handle handle_ = nullptr;
};

// "name" or "(unknown id 7)": how a table cell shows an id that may not
// resolve.
std::string name_or_unknown(const std::optional<std::string>& name, uint32_t id);
Json named_json(uint32_t id, const std::optional<std::string>& name);

// Scans the signature file at `path` the way the loader reads it. Throws
// Failure when the file cannot be opened; the caller judges the scan.
produce::SignatureScan scan_signature_file(const std::string& path);

}  // namespace zurin::cli
