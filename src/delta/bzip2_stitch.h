// One bzip2 stream made of the blocks of one-block streams.
//
// A stream is "BZh" and the level digit; then blocks, each the 48-bit magic
// 0x314159265359, the 32-bit CRC of the block's bytes and the block's coded
// bits; then the 48-bit end magic 0x177245385090, the combined CRC (for each
// block in order, combined = rotate-left-1(combined) XOR block CRC) and zero
// bits up to a byte. Bits go most significant first; only the header and
// the first block start on a byte.
//
// A block's bits depend on its bytes and the level alone, not on the blocks
// before it or where it starts, so the block of a one-block stream, from its
// magic up to its end magic, is copied bit for bit into the joined stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "toolkit/bytes.h"

namespace zurin::delta {

class Bzip2Stitcher {
 public:
  explicit Bzip2Stitcher(int level);

  // Room for the blocks of streams of this many bytes in all.
  void reserve(std::size_t stream_bytes);
  // Appends the block of a one-block stream at the stitcher's level; false,
  // with nothing appended, if `stream` is not such a stream.
  bool add(std::span<const uint8_t> stream);
  // The end marker; the stream is then complete.
  Bytes finish() &&;

 private:
  void put_bits(std::span<const uint8_t> bits, uint64_t count);
  void put_value(uint64_t value, unsigned count);

  Bytes out_;
  uint64_t bits_ = 0;  // bits written; those past it in out_'s last byte are zero
  uint32_t combined_crc_ = 0;
  int level_;
};

}  // namespace zurin::delta
