// The delta file format ("ZRND").
//
// A delta file is a 32-byte header of the signature file's layout
// (format.h: magic "ZRND", the version word of the file it makes, the base
// version word the old file must hold, the checksum over every byte after
// the header) and the delta payload: one bzip2 stream, then a u32 size
// trailer, the capacity the stream is decompressed into (a writer stores the
// body's exact length). The payload is at least one byte long.
//
// The decompressed delta body is a DeltaBodyHeader (four int32 lengths, each
// 0 or more), the control block of ControlTriples, the diff block (bytes
// added, mod 256, to old bytes) and the extra block (bytes taken as they
// stand), back to back with nothing after the extra block:
//
//   [0, 16)               DeltaBodyHeader
//   [16, 16 + C)          C / 12 ControlTriples
//   [16 + C, 16 + C + D)  diff block
//   [16 + C + D, n)       extra block, n = 16 + C + D + E
//
// Every integer is little-endian and two's complement; nothing is padded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_order.h"
#include "sigdb/format.h"

namespace zurin::sigdb {

// The header of a delta file is the signature file's, magic kDeltaMagic.
using DeltaFileHeader = SignatureFileHeader;

inline constexpr std::size_t kDeltaSizeTrailerSize = 4;

struct DeltaBodyHeader {
  int32_t control_length = 0;  // a multiple of kControlTripleSize in a delta that applies
  int32_t diff_length = 0;
  int32_t extra_length = 0;
  int32_t new_size = 0;  // the length of the file the delta makes
};

// One step: diff_count bytes from the diff block, each added to the old byte
// at the old position + i (copied as they stand where that lies outside the
// old file), then extra_count bytes from the extra block; the old position
// then moves by diff_count + seek. The old position starts at 0.
struct ControlTriple {
  int32_t diff_count = 0;
  int32_t extra_count = 0;
  int32_t seek = 0;  // may be negative
};

inline constexpr std::size_t kDeltaBodyHeaderSize = 16;
inline constexpr std::size_t kControlTripleSize = 12;

static_assert(sizeof(DeltaBodyHeader) == kDeltaBodyHeaderSize);
static_assert(offsetof(DeltaBodyHeader, control_length) == 0);
static_assert(offsetof(DeltaBodyHeader, diff_length) == 4);
static_assert(offsetof(DeltaBodyHeader, extra_length) == 8);
static_assert(offsetof(DeltaBodyHeader, new_size) == 12);

static_assert(sizeof(ControlTriple) == kControlTripleSize);
static_assert(offsetof(ControlTriple, diff_count) == 0);
static_assert(offsetof(ControlTriple, extra_count) == 4);
static_assert(offsetof(ControlTriple, seek) == 8);

// Unaligned reads and writes of the two layouts: the host is little-endian
// (common/byte_order.h), so their bytes are the structs' bytes. The caller
// has checked that the bytes are there.
inline DeltaBodyHeader load_body_header(const void* at) { return load_as<DeltaBodyHeader>(at); }
inline ControlTriple load_control_triple(const void* at) { return load_as<ControlTriple>(at); }
inline void store_body_header(void* at, const DeltaBodyHeader& v) { store_as(at, v); }
inline void store_control_triple(void* at, const ControlTriple& v) { store_as(at, v); }

}  // namespace zurin::sigdb
