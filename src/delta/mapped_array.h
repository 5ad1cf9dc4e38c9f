// An array of trivial values in memory of its own, mapped from the kernel
// and given back to it when the array goes: a large working table (a suffix
// array) that is released before the next stage needs memory, and whose
// pages must then really leave the process, rather than wait in malloc's
// free lists where another thread's allocations cannot reach them.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace zurin::delta {

template <typename T>
class MappedArray {
  static_assert(std::is_trivial_v<T>);

 public:
  MappedArray() = default;
  MappedArray(MappedArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        mapped_(std::exchange(other.mapped_, 0)) {}
  MappedArray& operator=(MappedArray&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      mapped_ = std::exchange(other.mapped_, 0);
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
    void* p =
        mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<T*>(p);
    size_ = n;
    mapped_ = n * sizeof(T);
    return true;
  }

  // Keeps the first n values (n <= size()) and gives the whole pages past
  // them back to the kernel.
  void shrink(std::size_t n) {
    if (n >= size_) return;
    if (n == 0) {
      release();
      return;
    }
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t kept = (n * sizeof(T) + page - 1) / page * page;
    const std::size_t mapped = size_ * sizeof(T);
    if (kept < mapped) munmap(reinterpret_cast<unsigned char*>(data_) + kept, mapped - kept);
    size_ = n;
    mapped_ = kept < mapped ? kept : mapped;
  }

  void release() {
    if (data_) munmap(data_, mapped_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // bytes mapped from data_ on
};

}  // namespace zurin::delta
