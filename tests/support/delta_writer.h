// Builds delta files ("ZRND") from control triples and blocks given in code,
// through the producer's file writer and the delta engine's body encoding
// and compressor.
//
//   Bytes delta = DeltaWriter()
//                     .base_version(0x00010000)
//                     .version(0x00010001)
//                     .body({.triples = {{2, 1, 0}}, .diff = {0x01, 0x02}, .extra = {0x7F}})
//                     .build();
//
// A delta file is the 32-byte header (magic, version, base version, checksum
// over everything after the header) and the payload: the delta body
// compressed as one bzip2 stream, then a u32 size trailer, the exact body
// length unless told otherwise. Every piece can be made wrong on request:
// the body's length fields, bytes after its extra block, the stream, bytes
// after the stream, the trailer, the magic and the checksum.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "delta/delta_file.h"
#include "support/test_bytes.h"

namespace zurin::test {

using ControlTriple = sigdb::ControlTriple;

// A delta body. The four length fields store the true lengths (new size:
// diff plus extra) unless overridden.
struct DeltaBody {
  std::vector<ControlTriple> triples = {};
  Bytes diff = {};
  Bytes extra = {};
  std::optional<int32_t> control_length = {};
  std::optional<int32_t> diff_length = {};
  std::optional<int32_t> extra_length = {};
  std::optional<int32_t> new_size = {};
  Bytes trailing = {};  // after the extra block, where nothing may be
};

// The body as it is compressed: four int32 lengths, the triples, the diff,
// the extra and the trailing bytes.
Bytes encode_body(const DeltaBody& body);

// One bzip2 stream of `data` (block size 900k).
Bytes bzip2_compress(const Bytes& data);

// A body that turns `old_file` into `new_file`: one triple whose diff bytes
// (new minus old, mod 256) cover the bytes both files have, and whose extra
// bytes are the rest of the new file. Correct for any two files, and small
// after compression when they differ in few bytes.
DeltaBody whole_file_delta(const Bytes& old_file, const Bytes& new_file);

class DeltaWriter {
 public:
  // Header fields.
  DeltaWriter& magic(std::string_view four_bytes);
  DeltaWriter& version(uint32_t word);
  DeltaWriter& base_version(uint32_t word);
  DeltaWriter& checksum(uint32_t forced);  // store this value instead
  DeltaWriter& damage_checksum();          // store the right value ^ 1

  // The content, compressed at build time.
  DeltaWriter& body(const DeltaBody& body);
  DeltaWriter& raw_body(const Bytes& bytes);  // any bytes, compressed as they are

  // Damage to the payload.
  DeltaWriter& size_trailer(uint32_t forced);       // instead of the body length
  DeltaWriter& trailer_offset(int64_t difference);  // body length + difference
  DeltaWriter& after_stream(const Bytes& bytes);    // between stream and trailer
  DeltaWriter& cut_stream(std::size_t bytes);       // drop the stream's last bytes
  DeltaWriter& flip_stream_byte(std::size_t offset);
  DeltaWriter& raw_payload(const Bytes& bytes);  // replaces the whole payload

  Bytes payload() const;
  Bytes build() const;

 private:
  std::array<char, 4> magic_ = {'Z', 'R', 'N', 'D'};
  uint32_t version_ = 0;
  uint32_t base_version_ = 0;
  std::optional<uint32_t> forced_checksum_;
  bool damage_checksum_ = false;
  Bytes body_;
  std::optional<uint32_t> forced_trailer_;
  int64_t trailer_offset_ = 0;
  Bytes after_stream_;
  std::size_t cut_ = 0;
  std::vector<std::size_t> flipped_;
  std::optional<Bytes> raw_payload_;
};

}  // namespace zurin::test
