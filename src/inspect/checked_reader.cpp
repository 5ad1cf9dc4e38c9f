/*
 * Answers bounds-checked reads from one 64 KiB window that moves when a read misses it; a miss
 * larger than half the window goes straight to the source and leaves the window as it was.
 */
#include "inspect/checked_reader.h"

#include <algorithm>

#include "inspect/pe_fault.h"

namespace zurin::inspect {

CheckedReader::CheckedReader(ByteSource& source, std::vector<uint8_t>& window)
    : source_(source), window_(window), size_(source.size()) {
  window_.resize(kWindow);
}

void CheckedReader::read(uint64_t offset, std::span<uint8_t> into) {
  if (!fits(offset, into.size())) throw PeFault::truncated(size_);
  if (into.empty()) return;
  const bool held = offset >= window_start_ && offset - window_start_ <= window_length_ &&
                    into.size() <= window_length_ - (offset - window_start_);
  if (!held) {
    // After a move the window starts up to 4095 bytes before the read, so a read of at most 32768
    // bytes ends within its first 36863 bytes and always fits.
    if (into.size() > kWindow / 2) {
      source_.read_at(offset, into);
      return;
    }
    // Start the window a little before the read: directory entries are
    // often read backwards from a structure just read.
    window_start_ = offset - std::min<uint64_t>(offset % 4096, offset);
    window_length_ = static_cast<std::size_t>(std::min<uint64_t>(kWindow, size_ - window_start_));
    source_.read_at(window_start_, {window_.data(), window_length_});
  }
  std::memcpy(into.data(), window_.data() + (offset - window_start_), into.size());
}

std::span<const uint8_t> CheckedReader::whole_file_if_held() const {
  if (window_start_ == 0 && window_length_ == size_) return {window_.data(), window_length_};
  return {};
}

}  // namespace zurin::inspect
