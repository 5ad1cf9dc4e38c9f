#include "query/list_copy.h"

#include <cstring>

#include "zurin.h"

namespace zurin::query {

int copy_list(const void* entries, uint32_t needed, void* dest, uint32_t* size,
              NullDestination rule) {
  if (size == nullptr) return RESULT_INVALID_ARGUMENT;
  const bool null_refused = rule == NullDestination::kAlwaysTooSmall || needed != 0;
  // The destination is tested first, so under kAlwaysTooSmall a null
  // destination never reads *size.
  if ((dest == nullptr && null_refused) || *size < needed) {
    *size = needed;
    return RESULT_BUFFER_TOO_SMALL;
  }
  if (needed != 0) std::memcpy(dest, entries, needed);
  return RESULT_OK;
}

}  // namespace zurin::query
