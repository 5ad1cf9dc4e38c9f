// An array of trivial values in memory of its own, mapped from the kernel
// and given back to it when the array goes: a large working table (a suffix
// array) that is released before the next stage needs memory, and whose
// pages must then really leave the process, rather than wait in malloc's
// free lists where another thread's allocations cannot reach them.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace zurin::produce {

template <typename T>
class MappedArray {
  static_assert(std::is_trivial_v<T>);

 public:
  MappedArray() = default;
  MappedArray(MappedArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  MappedArray& operator=(MappedArray&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  MappedArray(const MappedArray&) = delete;
  MappedArray& operator=(const MappedArray&) = delete;
  ~MappedArray() { release(); }

  // n zeroed values in place of the old ones; false, and empty, when the
  // memory cannot be had.
  bool allocate(std::size_t n) {
    release();
    if (n == 0) return true;
    void* p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<T*>(p);
    size_ = n;
    return true;
  }

  void release() {
    if (data_) munmap(data_, size_ * sizeof(T));
    data_ = nullptr;
    size_ = 0;
  }

  T* data() { return data_; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace zurin::produce
