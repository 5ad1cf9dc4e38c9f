// Which 8-byte strings the old file may hold: a bit for each hash of every
// 8 bytes of the old file. A clear bit proves that the 8 bytes at some place
// of the new file occur nowhere in the old one, so no match there can reach
// 8 bytes; a set bit proves nothing. The matcher skips the suffix search at
// such places where the search could not change what it does.
//
// Kept only for old files of up to kMaxOld bytes (a table of at most
// 128 KiB): larger files are matched fast enough without it, their new
// content being a smaller share, and every byte of memory counts there.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace zurin::delta {

class OldGrams {
 public:
  static constexpr std::size_t kGram = 8;
  static constexpr std::size_t kMaxOld = std::size_t{512} << 10;

  explicit OldGrams(std::span<const uint8_t> old_file);

  // False only when the kGram bytes at `at` occur nowhere in the old file.
  bool may_occur(const uint8_t* at) const {
    if (bits_.empty()) return true;
    const uint64_t h = hash(at);
    return (bits_[h >> 6] >> (h & 63)) & 1u;
  }

 private:
  uint64_t hash(const uint8_t* at) const {
    uint64_t v;
    std::memcpy(&v, at, sizeof v);
    return (v * 0x9E3779B97F4A7C15u) >> shift_;
  }

  unsigned shift_ = 64;
  std::vector<uint64_t> bits_;
};

}  // namespace zurin::delta
