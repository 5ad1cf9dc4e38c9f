// The one place where the reader's offsets and sizes meet the file's end.
// Every structure of a PE file is read through get() or read(), which refuse
// anything that does not lie wholly inside the file with
// PeFault::truncated; nothing is read outside the file, and a size from the
// file is allocated for only after a read of that size was found to fit.
//
// Small reads are served from a window of the file held in memory, so the
// headers and the resource path cost a few large reads, not one per field.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include "inspect/byte_source.h"

namespace zurin::inspect {

class CheckedReader {
 public:
  static constexpr std::size_t kWindow = 64 << 10;

  // `window` is the caller's buffer, kept between files to save allocations.
  CheckedReader(ByteSource& source, std::vector<uint8_t>& window);

  uint64_t size() const { return size_; }
  bool fits(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  // The bytes at `offset`, or PeFault::truncated.
  void read(uint64_t offset, std::span<uint8_t> into);

  template <typename T>
  T get(uint64_t offset) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    read(offset, {reinterpret_cast<uint8_t*>(&value), sizeof value});
    return value;
  }

  // The whole file when it fits in the window and was read into it: the
  // streaming pass then reads nothing again.
  std::span<const uint8_t> whole_file_if_held() const;

 private:
  ByteSource& source_;
  std::vector<uint8_t>& window_;
  uint64_t size_;
  uint64_t window_start_ = 0;
  std::size_t window_length_ = 0;
};

}  // namespace zurin::inspect
