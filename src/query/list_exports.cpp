// The five list copies. They differ only in the table and in how a null
// destination is answered.
#include <cstddef>

#include "engine/engine_state.h"
#include "query/list_copy.h"
#include "query/tables.h"
#include "zurin.h"

namespace zurin::query {
namespace {

// Callers read the copied bytes through the public entry types: they must be
// the stored layouts, byte for byte.
static_assert(sizeof(zurin_named_entry) == sizeof(NamedEntry));
static_assert(offsetof(zurin_named_entry, id) == offsetof(NamedEntry, id));
static_assert(offsetof(zurin_named_entry, name) == offsetof(NamedEntry, name));
static_assert(sizeof(zurin_named_entry::name) == sizeof(NamedEntry::name));

static_assert(sizeof(zurin_app_entry) == sizeof(AppEntry));
static_assert(offsetof(zurin_app_entry, id) == offsetof(AppEntry, id));
static_assert(offsetof(zurin_app_entry, name) == offsetof(AppEntry, name));
static_assert(sizeof(zurin_app_entry::name) == sizeof(AppEntry::name));
// The public names differ from the stored ones: attribute1 sits where category does and attribute2
// where vendor does, so the block copy delivers both without translating field by field.
static_assert(offsetof(zurin_app_entry, attribute1) == offsetof(AppEntry, category));
static_assert(offsetof(zurin_app_entry, attribute2) == offsetof(AppEntry, vendor));

// Resolves the handle, turns field into a span of the context's table and leaves the checks of
// dest and size to copy_list. Entry is deduced from field, so the needed size is the table's count
// times that type's own size. A handle that yields no context is refused before size is touched,
// and *size then keeps the caller's value.
template <typename Entry>
int list_query(zurin_handle handle, TableField<Entry> field, void* dest, uint32_t* size,
               NullDestination rule) {
  const LoadedDatabase* context = engine::handle_rule(handle);
  if (context == nullptr) return RESULT_INVALID_ARGUMENT;
  return copy_list(table(*context, field), dest, size, rule);
}

// With an empty table and a null dest the needed size is 0, so the copy is skipped and the call
// returns RESULT_OK with *size unchanged.
constexpr NullDestination kCatalogue = NullDestination::kTooSmallUnlessEmpty;
// The same empty table and null dest give RESULT_BUFFER_TOO_SMALL here, with *size set to 0.
constexpr NullDestination kTrusted = NullDestination::kAlwaysTooSmall;

}  // namespace
}  // namespace zurin::query

namespace q = zurin::query;

extern "C" {

ZURIN_API int ZURIN_CALL zurin_get_cat_list(zurin_handle handle, void* dest, uint32_t* size) {
  return q::list_query(handle, q::kCategoryTable, dest, size, q::kCatalogue);
}

ZURIN_API int ZURIN_CALL zurin_get_group_list(zurin_handle handle, void* dest, uint32_t* size) {
  return q::list_query(handle, q::kGroupTable, dest, size, q::kCatalogue);
}

ZURIN_API int ZURIN_CALL zurin_get_vendor_list(zurin_handle handle, void* dest, uint32_t* size) {
  return q::list_query(handle, q::kVendorTable, dest, size, q::kCatalogue);
}

ZURIN_API int ZURIN_CALL zurin_get_app_list(zurin_handle handle, void* dest, uint32_t* size) {
  return q::list_query(handle, q::kAppTable, dest, size, q::kCatalogue);
}

ZURIN_API int ZURIN_CALL zurin_get_trusted_vendor_list(zurin_handle handle, void* dest,
                                                       uint32_t* size) {
  return q::list_query(handle, q::kTrustedVendorTable, dest, size, q::kTrusted);
}

}  // extern "C"
