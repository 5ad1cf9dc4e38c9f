// Delta reconstruction: the new signature file from a delta payload and the
// bytes of the old one.
//
// A delta payload is one bzip2 stream followed by a u32 size trailer, the
// capacity into which the stream is decompressed (a writer stores the exact
// length; a longer capacity is fine, a shorter one fails). Only the first
// stream is decoded; bytes between its end and the trailer are ignored. The
// decompressed delta body is, little-endian throughout:
//
//   int32 control length C, diff length D, extra length E, new size N
//   control block  C bytes of ControlTriples {int32 diff count x,
//                  int32 extra count y, int32 seek z}
//   diff block     D bytes, each added (mod 256) to an old byte
//   extra block    E bytes, taken as they stand
//
// and nothing after the extra block. Each triple appends x diff bytes, each
// added to the old byte at the old position + i when that lies inside the old
// data (and copied unchanged otherwise), then y extra bytes; the old position
// then moves by x + z. A delta applies only if the triples are exactly those
// the loop consumes until N bytes exist, and every block is used up exactly.
#pragma once

#include <cstdint>
#include <optional>

#include "common/memory.h"

namespace zurin::update {

struct Reconstruction {
  MemBlock bytes;  // `size` bytes (a 1-byte block when size is 0)
  uint32_t size;
};

// The new file, or nullopt when the delta is malformed or memory runs out (no
// reason is given; nothing stays allocated). `payload_length` must be at
// least 1. The inputs are only read; old bytes are read only inside
// [old_data, old_data + old_length).
std::optional<Reconstruction> delta_reconstruct(const unsigned char* payload,
                                                uint32_t payload_length,
                                                const unsigned char* old_data,
                                                uint32_t old_length);

}  // namespace zurin::update
