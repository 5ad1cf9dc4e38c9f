/*
 * Opens a signature file through the library's C interface and turns its entries and result codes
 * into strings, optionals, JSON and table cells. The constructor checks the file and loads it, and
 * the handle it gets serves the member queries until the destructor shuts it down. Whole tables
 * are read through copy_list and single names through name_by_id; app_json, app_text and app_cells
 * combine app() with the name lookups. A failed lookup by id is an empty optional, while a failed
 * listing or load throws Failure.
 */
#include "database.h"

#include "checked_input.h"
#include "engine/engine_state.h"
#include "failure.h"
#include "toolkit/display_text.h"

namespace zurin::cli {
namespace {

using ListFn = int (*)(zurin_handle, void*, uint32_t*);

// The size-in/size-out protocol: ask for the size, then copy.
template <typename Entry>
std::vector<Entry> copy_list(zurin_handle db, ListFn fn) {
  uint32_t size = 0;
  int r = fn(db, nullptr, &size);
  // Success without a buffer means there was nothing to copy. Otherwise the expected answer is
  // RESULT_BUFFER_TOO_SMALL, with size set to what the table needs.
  if (r == RESULT_OK || size == 0) return {};
  if (r != RESULT_BUFFER_TOO_SMALL) {
    throw Failure(kExitFile, std::string("cannot list a table: ") + zurin_result_description(r));
  }
  // The size is in bytes, not entries: 120 bytes of 40-byte entries would make 3 elements. The
  // second call is given the same byte count as its capacity.
  std::vector<Entry> entries(size / sizeof(Entry));
  uint32_t capacity = size;
  r = fn(db, entries.data(), &capacity);
  if (r != RESULT_OK) {
    throw Failure(kExitFile, std::string("cannot list a table: ") + zurin_result_description(r));
  }
  return entries;
}

std::vector<NamedRow> named(const std::vector<zurin_named_entry>& entries) {
  std::vector<NamedRow> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back({e.id, field_text(e.name, sizeof e.name)});
  return out;
}

using NameFn = int (*)(zurin_handle, uint32_t, char*);

std::optional<std::string> name_by_id(zurin_handle db, NameFn fn, uint32_t id) {
  char name[ZURIN_NAME_SIZE] = {};
  // A result other than RESULT_OK reads as "no name"; callers cannot tell an unknown id from
  // another failure.
  if (fn(db, id, name) != RESULT_OK) return std::nullopt;
  return field_text(name, sizeof name - 1);
}

// Why a file that the library refused to load cannot be used.
std::string load_failure(const std::string& path, int result) {
  // The file is read a second time here. A fault found by the scan is preferred, since it is about
  // the file's content; the library's own description is the fallback for a file that scans well
  // but still does not load.
  const produce::SignatureScan scan = scan_signature_file(path);
  if (!scan.ok()) return produce::describe_fault(scan);
  return zurin_result_description(result);
}

}  // namespace

produce::SignatureScan scan_signature_file(const std::string& path) {
  const std::vector<uint8_t> bytes = read_whole_file(path);
  return produce::scan_signature(bytes, produce::RecordList::count_only);
}

Database::Database(const std::string& path) : path_(path) {
  // This comes before zurin_init so that an unsuitable path is reported with its own reason and
  // never reaches the library.
  const std::string unusable = why_unusable(path);
  if (!unusable.empty()) fail_file(path, unusable);
  const int r = zurin_init(path.c_str(), &handle_);
  if (r != RESULT_OK) {
    // The destructor does not run when a constructor throws, so a failed load is not followed by
    // zurin_shutdown.
    handle_ = nullptr;
    fail_file(path, load_failure(path, r));
  }
}

Database::~Database() {
  if (handle_ != nullptr) zurin_shutdown(handle_);
}

// No null check is needed: the constructor throws unless zurin_init succeeded.
const sigdb::LoadedDatabase& Database::tables() const { return *engine::handle_rule(handle_); }

std::vector<NamedRow> Database::categories() const {
  return named(copy_list<zurin_named_entry>(handle_, zurin_get_cat_list));
}
std::vector<NamedRow> Database::groups() const {
  return named(copy_list<zurin_named_entry>(handle_, zurin_get_group_list));
}
std::vector<NamedRow> Database::vendors() const {
  return named(copy_list<zurin_named_entry>(handle_, zurin_get_vendor_list));
}
std::vector<NamedRow> Database::trusted_vendors() const {
  return named(copy_list<zurin_named_entry>(handle_, zurin_get_trusted_vendor_list));
}

std::vector<AppRow> Database::apps() const {
  std::vector<AppRow> out;
  for (const auto& e : copy_list<zurin_app_entry>(handle_, zurin_get_app_list)) {
    // AppRow is filled by position: attribute1 and attribute2 go where app() puts a1 and a2, so
    // the two methods must change together.
    out.push_back({e.id, field_text(e.name, sizeof e.name), e.attribute1, e.attribute2});
  }
  return out;
}

std::optional<AppRow> Database::app(uint32_t id) const {
  char name[ZURIN_APP_NAME_SIZE] = {};
  uint32_t a1 = 0, a2 = 0;
  if (zurin_get_appinfo_byid(handle_, id, name, &a1, &a2) != RESULT_OK) return std::nullopt;
  return AppRow{id, field_text(name, sizeof name - 1), a1, a2};
}

std::optional<std::string> Database::category_name(uint32_t id) const {
  return name_by_id(handle_, zurin_get_catname_byid, id);
}
std::optional<std::string> Database::group_name(uint32_t id) const {
  return name_by_id(handle_, zurin_get_groupname_byid, id);
}
std::optional<std::string> Database::vendor_name(uint32_t id) const {
  return name_by_id(handle_, zurin_get_vendorname_byid, id);
}

std::optional<std::string> Database::trusted_vendor_name(uint32_t id) const {
  // Each call copies the whole trusted vendor table and takes the first match. For many ids, fetch
  // trusted_vendors() once and search that.
  for (const NamedRow& v : trusted_vendors()) {
    if (v.id == id) return v.name;
  }
  return std::nullopt;
}

std::optional<uint32_t> Database::group_of(uint32_t category) const {
  uint32_t group = 0;
  if (zurin_get_groupid_bycatid(handle_, category, &group) != RESULT_OK) return std::nullopt;
  return group;
}

Json Database::app_json(uint32_t id) const {
  const std::optional<AppRow> a = app(id);
  // An id missing from the application table still gives an object, with a null name and no
  // category, group or vendor members.
  Json out{{"id", id}, {"name", a ? Json(a->name) : Json()}};
  if (!a) return out;
  out["category"] = named_json(a->category, category_name(a->category));
  const std::optional<uint32_t> group = group_of(a->category);
  // A category with no group gives a null group, whereas a group id that has no name gives an
  // object holding the id and a null name.
  out["group"] = group ? named_json(*group, group_name(*group)) : Json();
  out["vendor"] = named_json(a->vendor, vendor_name(a->vendor));
  return out;
}

std::string Database::app_text(uint32_t id) const {
  const std::optional<AppRow> a = app(id);
  if (!a) return "application " + std::to_string(id) + " (not in the application table)";
  return a->name + " (id " + std::to_string(id) + ", category " +
         name_or_unknown(category_name(a->category), a->category) + ", vendor " +
         name_or_unknown(vendor_name(a->vendor), a->vendor) + ")";
}

std::vector<std::string> Database::app_cells(std::vector<std::string> first, uint32_t id) const {
  first.push_back(std::to_string(id));
  const std::optional<AppRow> a = app(id);
  // The row ends early for a missing application: two cells are added after `first` instead of
  // four.
  if (!a) {
    first.push_back("(not in the application table)");
    return first;
  }
  first.push_back(a->name);
  first.push_back(name_or_unknown(category_name(a->category), a->category));
  first.push_back(name_or_unknown(vendor_name(a->vendor), a->vendor));
  return first;
}

std::string name_or_unknown(const std::optional<std::string>& name, uint32_t id) {
  return name ? *name : "(unknown id " + std::to_string(id) + ")";
}

Json named_json(uint32_t id, const std::optional<std::string>& name) {
  return Json{{"id", id}, {"name", name ? Json(*name) : Json()}};
}

}  // namespace zurin::cli
