#include "delta/old_grams.h"

namespace zurin::delta {

OldGrams::OldGrams(std::span<const uint8_t> old_file) {
  if (old_file.size() < kGram || old_file.size() > kMaxOld) return;
  // At least two bits for every 8 bytes that start in the old file, a power
  // of two of them, at least 2^16.
  unsigned bits = 16;
  while ((std::size_t{1} << bits) < 2 * old_file.size()) ++bits;
  shift_ = 64 - bits;
  bits_.assign((std::size_t{1} << bits) / 64, 0);
  for (std::size_t i = 0; i + kGram <= old_file.size(); ++i) {
    const uint64_t h = hash(old_file.data() + i);
    bits_[h >> 6] |= uint64_t{1} << (h & 63);
  }
}

}  // namespace zurin::delta
