// Lookups by id: the three names, an application's name and attributes, and
// the group of a category. Every output pointer is tested before any table
// is looked at, so a null one is refused even when the table is empty.
#include <span>

#include "engine/engine_state.h"
#include "query/group_membership.h"
#include "query/name_copy.h"
#include "query/tables.h"
#include "zurin.h"

namespace zurin::query {
namespace {

// On RESULT_OK exactly 63 bytes of name have been written, padded with NULs, so the buffer must
// hold that many even for a short name. A 63-character name fills them without a terminator: a
// caller that wants a C string must set a 64th byte to NUL itself. On any other result name is
// untouched.
int name_query(zurin_handle handle, TableField<NamedEntry> field, uint32_t id, char* name) {
  const LoadedDatabase* context = engine::handle_rule(handle);
  if (context == nullptr || name == nullptr) return RESULT_INVALID_ARGUMENT;
  const NamedEntry* entry = find_by_id(table(*context, field), id);
  if (entry == nullptr) return RESULT_NOT_FOUND;
  copy_name<kNameCopyCount>(name, entry->name);
  return RESULT_OK;
}

// The outputs are written only once the entry is found, so a failed call leaves all three as they
// were. The name takes 127 bytes, padded as in name_query.
int app_query(zurin_handle handle, uint32_t id, char* name, uint32_t* attribute1,
              uint32_t* attribute2) {
  const LoadedDatabase* context = engine::handle_rule(handle);
  if (context == nullptr || name == nullptr || attribute1 == nullptr || attribute2 == nullptr) {
    return RESULT_INVALID_ARGUMENT;
  }
  const AppEntry* app = find_by_id(table(*context, kAppTable), id);
  if (app == nullptr) return RESULT_NOT_FOUND;
  copy_name<kAppNameCopyCount>(name, app->name);
  *attribute1 = app->category;
  *attribute2 = app->vendor;
  return RESULT_OK;
}

// The category id is not checked against the category table. RESULT_NOT_FOUND covers both a
// category that no entry lists and a record that breaks off before the entry that would.
int group_query(zurin_handle handle, uint32_t category_id, uint32_t* group_id) {
  const LoadedDatabase* context = engine::handle_rule(handle);
  if (context == nullptr || group_id == nullptr) return RESULT_INVALID_ARGUMENT;
  // With no groups the record is not looked at, whatever it holds.
  if (context->group_count == 0) return RESULT_NOT_FOUND;
  const std::span<const uint8_t> record(context->group_membership,
                                        context->group_membership_length);
  // The group count caps the walk. Take entries {group 7: 3, 5} and {group 9: 5, 6}: category 5
  // gives 7, the earlier entry; category 6 gives 9 with a count of 2, but is not found with a
  // count of 1.
  const std::optional<uint32_t> group = find_group_of(record, context->group_count, category_id);
  if (!group) return RESULT_NOT_FOUND;
  *group_id = *group;
  return RESULT_OK;
}

}  // namespace
}  // namespace zurin::query

namespace q = zurin::query;

extern "C" {

ZURIN_API int ZURIN_CALL zurin_get_catname_byid(zurin_handle handle, uint32_t cat_id, char* name) {
  return q::name_query(handle, q::kCategoryTable, cat_id, name);
}

ZURIN_API int ZURIN_CALL zurin_get_groupname_byid(zurin_handle handle, uint32_t group_id,
                                                  char* name) {
  return q::name_query(handle, q::kGroupTable, group_id, name);
}

ZURIN_API int ZURIN_CALL zurin_get_vendorname_byid(zurin_handle handle, uint32_t vendor_id,
                                                   char* name) {
  return q::name_query(handle, q::kVendorTable, vendor_id, name);
}

ZURIN_API int ZURIN_CALL zurin_get_appinfo_byid(zurin_handle handle, uint32_t app_id, char* name,
                                                uint32_t* attribute1, uint32_t* attribute2) {
  return q::app_query(handle, app_id, name, attribute1, attribute2);
}

// The id returned may be missing from the group table, so zurin_get_groupname_byid can still
// answer RESULT_NOT_FOUND for it.
ZURIN_API int ZURIN_CALL zurin_get_groupid_bycatid(zurin_handle handle, uint32_t cat_id,
                                                   uint32_t* group_id) {
  return q::group_query(handle, cat_id, group_id);
}

}  // extern "C"
