/*
 * Allocates through mem_alloc, then advises huge pages; the advice's outcome is not reported.
 */
#include "common/large_buffer.h"

#include "common/memory.h"
#include "common/platform.h"

namespace zurin {

void* mem_alloc_large(std::size_t size) {
  void* block = mem_alloc(size);
  platform::advise_huge_pages(block, size);
  return block;
}

}  // namespace zurin
