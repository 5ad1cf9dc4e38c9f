// Makes a delta file ("ZRND") that turns one signature file into another.
//
// The delta body is a list of control triples over the new file: stretches
// found in the old file become difference bytes (all zero for an exact match,
// so they compress to almost nothing), everything else becomes extra bytes.
// Matches are found through a hash index of every 16-byte window of the old
// file and extended byte by byte, so moved and inserted records cost only
// their own bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace zurin::produce {

// The whole delta file: header (magic, the new file's version word, the old
// file's version word as base version, checksum) and the compressed body with
// its size trailer. Throws std::runtime_error if compression fails or a file
// is too large for the format's 32-bit lengths.
std::vector<uint8_t> make_delta(const std::vector<uint8_t>& old_file,
                                const std::vector<uint8_t>& new_file);

}  // namespace zurin::produce
