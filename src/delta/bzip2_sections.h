// One bzip2 stream compressed on several threads.
//
// The input is a list of sections, each of which may be far too large to
// hold (a delta's difference bytes are computed as they are asked for).
// Each section is cut into blocks exactly where one compressor fed the
// sections in order would cut them (bzip2_block_plan.h); the blocks are
// compressed apart, each as a one-block stream at the same level, and their
// bits are stitched into one ordinary stream (bzip2_stitch.h). The result is
// byte for byte what one Bzip2Writer writes for the same sections with
// end_block() after each, so any bzip2 decoder reads it, in one call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "toolkit/bytes.h"

namespace zurin::delta {

using Bzip2Sink = std::function<void(std::span<const uint8_t>)>;

struct Bzip2Section {
  uint64_t length = 0;
  // Writes bytes [begin, end) of the section, in order, to `write`, in
  // pieces of any size. Called from any thread, and from several at once
  // for disjoint ranges.
  std::function<void(uint64_t begin, uint64_t end, const Bzip2Sink& write)> emit;
};

// As a level: the smallest one (1 to 9) whose block holds the largest
// section whole, or 9 when none does. Blocks of 900k compress best, and a
// section in one smaller block compresses as well with less memory.
inline constexpr int kBzip2FittingLevel = 0;

// Called now and then from the calling thread alone with the section bytes
// compressed so far and their total.
using Bzip2Progress = std::function<void(uint64_t done, uint64_t total)>;

// The memory of one compressor, as bzip2 documents it: 400k + 8 x block size.
constexpr uint64_t bzip2_compressor_bytes(int level) {
  return 400000 + 8 * uint64_t{100000} * static_cast<uint64_t>(level);
}

// The sections as one bzip2 stream, in blocks of 100k times `level` (1 to 9,
// or kBzip2FittingLevel), on up to `threads` threads, the calling one among
// them, and no more than `memory` bytes of compressors allow at once (one
// always runs). Nullopt if bzip2 fails, for want of memory for a compressor
// too; a thread that cannot be started leaves its share to the others.
std::optional<Bytes> bzip2_compress_sections(std::span<const Bzip2Section> sections, int level,
                                             unsigned threads, const Bzip2Progress& progress = {},
                                             uint64_t memory = UINT64_MAX);

}  // namespace zurin::delta
