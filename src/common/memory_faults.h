// Failure injection into the allocator of memory.h, for the tests. Defined
// only in the internal archive (memory_faults.cpp); the shipped libraries
// have none of it, and a host linking them cannot reach it.
#pragma once

namespace zurin::testing {

// After `count` more successful allocations, every allocation fails until the
// next call. A negative count turns failure injection off (the default).
void fail_allocations_after(long count);
// After `count` more successful allocations, the next one fails and the
// ones after it succeed again.
void fail_one_allocation_after(long count);

}  // namespace zurin::testing
