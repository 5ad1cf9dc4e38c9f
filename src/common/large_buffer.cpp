#include "common/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

#include "common/memory.h"

namespace zurin {
namespace {
constexpr std::uintptr_t kHugePageSize = std::uintptr_t{2} << 20;
}  // namespace

void advise_huge_pages(void* block, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (begin + kHugePageSize - 1) & ~(kHugePageSize - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePageSize - 1);
  if (block == nullptr || last <= first) return;
  // Advice only: a kernel without transparent huge pages answers EINVAL, and
  // the buffer then simply keeps small pages.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void* mem_alloc_large(std::size_t size) {
  void* block = mem_alloc(size);
  advise_huge_pages(block, size);
  return block;
}

}  // namespace zurin
