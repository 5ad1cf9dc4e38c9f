// The C allocator, as every table, record and working buffer of the library
// obtains it. Going through these lets tests make the n-th allocation fail
// (memory_faults.h), so that every out-of-memory path can be exercised.
#pragma once

#include <cstddef>
#include <memory>

namespace zurin {

// malloc that never asks for 0 bytes, so a present-but-empty record still has
// a non-null buffer and can be told from an absent one.
void* mem_alloc(std::size_t size);
// realloc with the same failure injection; on failure the old block is kept.
void* mem_realloc(void* block, std::size_t size);
void mem_free(void* block);

struct MemFree {
  void operator()(void* block) const { mem_free(block); }
};
// Owner of a block from mem_alloc until it is handed on with release().
using MemBlock = std::unique_ptr<unsigned char, MemFree>;

}  // namespace zurin
