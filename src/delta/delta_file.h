// The writer of delta files ("ZRND", laid out in sigdb/delta_format.h): the
// pieces of the body, the bzip2 stream, and the file around it.
#pragma once

#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "sigdb/delta_format.h"
#include "toolkit/bytes.h"

namespace zurin::delta {

using sigdb::ControlTriple;
using sigdb::DeltaBodyHeader;
using sigdb::kControlTripleSize;
using sigdb::kDeltaBodyHeaderSize;

void append_body_header(Bytes& out, const DeltaBodyHeader& header);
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

// The delta file around a compressed body: header (reserved fields zero),
// stream, size trailer, checksum.
Bytes delta_file(uint32_t version, uint32_t base_version, std::span<const uint8_t> stream,
                 uint32_t body_size);

}  // namespace zurin::delta
