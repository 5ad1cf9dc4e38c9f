// Buffers that hold a whole table or a whole file.
//
// Filling fresh memory costs one page fault per 4 KiB page, which for a
// buffer of hundreds of megabytes takes longer than copying the bytes in. So
// a large buffer asks for transparent huge pages on the part of it that whole
// 2 MiB pages cover: the 2 MiB-aligned interior, so that no huge page reaches
// outside the buffer and the memory used stays the buffer's size. Where the
// kernel offers no huge pages the advice is refused and the buffer behaves as
// any malloc'd one; the contents never depend on it.
#pragma once

#include <cstddef>

namespace zurin {

// mem_alloc(size), with huge pages advised for its aligned interior
// (platform::advise_huge_pages). Freed with mem_free; null when memory cannot
// be had.
void* mem_alloc_large(std::size_t size);

}  // namespace zurin
