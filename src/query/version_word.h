// A version word, as the file header and the trusted-vendor version record
// hold it: major in bits 31 to 16, minor in bits 15 to 0.
#pragma once

#include <cstdint>

namespace zurin::query {

// Writes the major, then the minor; both in 0..65535.
inline void write_version(uint32_t word, uint32_t* major, uint32_t* minor) {
  *major = word >> 16;
  *minor = word & 0xFFFFu;
}

}  // namespace zurin::query
