// The old file of a delta, indexed by suffix arrays: asked for the longest
// prefix of a string that occurs anywhere in the old file, and where.
//
// The old file is cut into chunks, each with its own suffix array
// (libdivsufsort; 4 bytes per old byte while sorting, then 3 for chunks of
// up to 16 MiB, 4 for larger ones), sorted at once on several
// threads: sorting time grows faster than the length, so chunks also sort
// faster in sum. Each chunk's text runs kOverlap bytes into the next one, so
// a match of up to kOverlap bytes is always found whole, and a longer one is
// found at least kOverlap long (the matcher then carries it on). Chunks
// depend on the old file's size alone, never on the threads, so the same
// files always give the same answers.
#pragma once

#include <divsufsort.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "delta/mapped_array.h"

namespace zurin::delta {

struct OldMatch {
  int64_t position = 0;  // in the old file
  int64_t length = 0;
};

class OldFileIndex {
 public:
  // The longest chunk whose suffix positions fit in 3 bytes.
  static constexpr std::size_t kPackedLimit = std::size_t{1} << 24;

  // Chunks of up to `packed_limit` bytes keep 3-byte entries (the limit
  // lower only in tests, which check both forms on small files).
  explicit OldFileIndex(std::span<const uint8_t> old_file, std::size_t packed_limit = kPackedLimit);

  // Sorts the chunks on up to `threads` threads; false when the memory for
  // the suffix arrays cannot be had. `sorted` (may be empty) is called on
  // the calling thread with the share of the chunks sorted so far.
  bool build(unsigned threads, const std::function<void(double sorted)>& sorted = {});
  void release();

  // The bytes the suffix arrays hold, which release() gives back.
  std::size_t bytes() const;

  // The longest prefix of `wanted` in the old file (length 0 if none);
  // among equally long ones found, the one nearest to `near`.
  OldMatch longest(std::span<const uint8_t> wanted, int64_t near = 0) const;

  static constexpr std::size_t kOverlap = std::size_t{16} << 10;

 private:
  // One chunk: old[base, base + text.size()), its suffix array, and where
  // the suffixes of each prefix (the first 8 to 16 bits) start in it, which
  // narrows a search to those that share the string's first bits.
  class Chunk {
   public:
    Chunk(std::span<const uint8_t> text, int64_t base) : text_(text), base_(base) {}
    bool sort(std::size_t packed_limit);
    OldMatch longest(std::span<const uint8_t> wanted, int64_t near) const;
    std::size_t bytes() const { return sa_.size(); }

   private:
    std::size_t prefix_at(std::size_t i) const;
    std::size_t suffix(std::size_t rank) const;
    int compare(std::size_t suffix, std::span<const uint8_t> wanted) const;
    int64_t common_prefix(std::size_t suffix, std::span<const uint8_t> wanted) const;

    std::span<const uint8_t> text_;
    int64_t base_;
    // The suffix array, sorted as 4-byte entries and then, for a chunk of
    // up to 2^24 bytes, packed in place to 3-byte ones (little-endian, the
    // pages past them given back), with one spare byte so that an entry can
    // always be read as 4 bytes and masked.
    MappedArray<uint8_t> sa_;
    std::size_t width_ = 4;
    uint32_t mask_ = 0xFFFFFFFF;
    unsigned prefix_bits_ = 16;
    std::vector<uint32_t> starts_;  // starts_[k]: the first suffix whose prefix is >= k
  };

  std::span<const uint8_t> old_;
  std::size_t packed_limit_;
  std::vector<Chunk> chunks_;
};

}  // namespace zurin::delta
