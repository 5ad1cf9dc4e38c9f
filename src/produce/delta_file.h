// The delta file ("ZRND") and the pieces of its body, written in one place.
//
// A delta file is the 32-byte header (magic, the version word it produces,
// the base version word the old file must hold, checksum) and the payload:
// the delta body as one bzip2 stream, then a u32 size trailer holding the
// body's exact length. The body is four int32 lengths (control, diff, extra,
// new size), the control block of 12-byte triples {diff count, extra count,
// seek}, the diff block (bytes added to old bytes, mod 256) and the extra
// block (bytes taken as they stand).
#pragma once

#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "produce/bytes.h"

namespace zurin::produce {

inline constexpr std::size_t kDeltaBodyHeaderSize = 16;
inline constexpr std::size_t kControlTripleSize = 12;

struct ControlTriple {
  int32_t diff_count = 0;
  int32_t extra_count = 0;
  int32_t seek = 0;
};

void append_body_lengths(Bytes& out, int32_t control_length, int32_t diff_length,
                         int32_t extra_length, int32_t new_size);
void append_control_triple(Bytes& out, const ControlTriple& triple);

// One bzip2 stream, fed in pieces of any size. Blocks of 900k compress best;
// 100k ones are the quickest (the fuzz targets' choice).
class Bzip2Writer {
 public:
  explicit Bzip2Writer(int block_size_100k = 9);
  ~Bzip2Writer();
  Bzip2Writer(const Bzip2Writer&) = delete;
  Bzip2Writer& operator=(const Bzip2Writer&) = delete;

  bool write(std::span<const uint8_t> bytes);
  // Ends the current block, so that what follows is coded with tables of
  // its own: bytes of another kind (control triples, difference bytes, extra
  // bytes) compress better apart than mixed in one block.
  bool end_block();
  // Ends the stream; nullopt if bzip2 failed at any point.
  std::optional<Bytes> finish();

 private:
  bool pump(int action);
  bz_stream stream_{};
  Bytes out_;
  bool started_ = false;  // the stream is to be ended
  bool ok_ = false;
};

// The whole of `data` as one bzip2 stream.
std::optional<Bytes> bzip2_compress(std::span<const uint8_t> data, int block_size_100k = 9);

// The delta file around a compressed body: header, stream, size trailer,
// checksum.
Bytes delta_file(uint32_t version, uint32_t base_version, std::span<const uint8_t> stream,
                 uint32_t body_size);

}  // namespace zurin::produce
