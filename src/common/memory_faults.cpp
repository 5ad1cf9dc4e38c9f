// The allocator of the internal archive (the program, tests, benchmarks and
// fuzzers): the C allocator with failures injected on request, so that the
// tests can make the n-th allocation fail and reach every out-of-memory
// path. The shipped libraries take memory.cpp instead and pay nothing.
#include "common/memory_faults.h"

#include <atomic>
#include <cstdlib>

#include "common/memory.h"

namespace zurin {
namespace {

// Allocations left before injected failures start; negative: never fail.
std::atomic<long> g_allocations_left{-1};
// Whether only the one allocation at 0 fails (injection then turns off).
std::atomic<bool> g_fail_once{false};

bool injected_failure() {
  long left = g_allocations_left.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) {
      if (!g_fail_once.load(std::memory_order_relaxed)) return true;
      if (g_allocations_left.compare_exchange_weak(left, -1, std::memory_order_relaxed)) {
        return true;
      }
      continue;
    }
    if (g_allocations_left.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      return false;
    }
  }
  return false;
}

}  // namespace

void* mem_alloc(std::size_t size) {
  if (injected_failure()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* mem_realloc(void* block, std::size_t size) {
  if (injected_failure()) return nullptr;
  return std::realloc(block, size == 0 ? 1 : size);
}

void mem_free(void* block) { std::free(block); }

namespace testing {
void fail_allocations_after(long count) {
  g_fail_once.store(false, std::memory_order_relaxed);
  g_allocations_left.store(count < 0 ? -1 : count, std::memory_order_relaxed);
}

void fail_one_allocation_after(long count) {
  g_fail_once.store(true, std::memory_order_relaxed);
  g_allocations_left.store(count < 0 ? -1 : count, std::memory_order_relaxed);
}
}  // namespace testing

}  // namespace zurin
