// The CRC-32 register update of the file checksums: reflected polynomial
// 0xEDB88320, caller-supplied start value, no inversion before or after.
// Feeding two pieces in turn equals feeding them joined. The common CRC-32
// (zlib, PNG) of some bytes is crc32_update(0xFFFFFFFF, ...) ^ 0xFFFFFFFF.
#pragma once

#include <cstdint>

namespace zurin::sigdb {

uint32_t crc32_update(uint32_t value, const void* bytes, uint32_t length);

}  // namespace zurin::sigdb
