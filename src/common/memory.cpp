// The allocator of the shipped libraries: the C allocator, and nothing
// between. The internal archive that the program and the tests link takes
// memory_faults.cpp in its place, which can make allocations fail.
#include "common/memory.h"

#include <cstdlib>

namespace zurin {

void* mem_alloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void* mem_realloc(void* block, std::size_t size) {
  return std::realloc(block, size == 0 ? 1 : size);
}

void mem_free(void* block) { std::free(block); }

}  // namespace zurin
