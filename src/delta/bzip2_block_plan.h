// Where one bzip2 compressor cuts its input into blocks.
//
// bzip2 first codes every run of 4 to 255 equal bytes as those 4 bytes and
// a count byte (a longer run as runs of 255 and the rest), and fills a block
// with 100000 * level - 19 coded bytes. A run goes into the block when the
// next run starts or the input ends; if at that moment the block already
// holds its fill, the block is closed first and the run begins the next
// one. So a block may end up to 4 coded bytes past its fill, and every cut
// falls where a run starts: a fresh compressor given the bytes from a cut on
// codes them into the same runs.
//
// This is the behaviour for sections fed in order through one stream with
// BZ_RUN, each ended by a BZ_FLUSH that brings no input (as Bzip2Writer
// does): the flush adds the last run, then closes the block, so the next
// section starts a block of its own. An empty section gives no block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "delta/bzip2_sections.h"

namespace zurin::delta {

struct Bzip2Block {
  std::size_t section = 0;
  uint64_t begin = 0;  // offsets into the section's bytes
  uint64_t end = 0;
};

struct Bzip2Plan {
  int level = 9;
  std::vector<Bzip2Block> blocks;  // in stream order, none empty
};

// One pass over the sections' bytes on the calling thread. `level` is 1 to
// 9 or kBzip2FittingLevel.
Bzip2Plan plan_bzip2_blocks(std::span<const Bzip2Section> sections, int level);

}  // namespace zurin::delta
