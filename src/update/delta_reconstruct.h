// Delta reconstruction: the new signature file from a delta payload (the
// layout is in sigdb/delta_format.h) and the bytes of the old one.
//
// The size trailer is a capacity: a body shorter than it says is fine, a
// longer one fails. Only the first bzip2 stream is decoded; bytes between
// its end and the trailer are ignored. A delta applies only if its triples
// are exactly those the loop consumes until the new size is reached, and
// every block is used up exactly.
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
                                                const unsigned char* old_data, uint32_t old_length);

}  // namespace zurin::update
