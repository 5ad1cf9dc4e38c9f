/*
 * Builds delta files for tests, including ones damaged in chosen ways. A body of control triples,
 * diff bytes and extra bytes is encoded and kept by the writer, whose setters store settings until
 * build() is called. build() then compresses the body, applies the stream damage, adds the size
 * trailer and takes the checksum last, so a damaged payload still carries a matching checksum
 * unless that is forced or damaged too.
 */
#include "support/delta_writer.h"

#include <algorithm>
#include <stdexcept>

#include "produce/file_writer.h"
#include "sigdb/format.h"

namespace zurin::test {
namespace {

int32_t length_of(const Bytes& block) { return static_cast<int32_t>(block.size()); }

}  // namespace

// Each header length comes from the real block unless the body overrides it, which lets a header
// contradict its data. With 5 diff and 3 extra bytes the default new size is 8.
Bytes encode_body(const DeltaBody& b) {
  Bytes out;
  delta::append_body_header(
      out, {b.control_length.value_or(
                static_cast<int32_t>(sigdb::kControlTripleSize * b.triples.size())),
            b.diff_length.value_or(length_of(b.diff)), b.extra_length.value_or(length_of(b.extra)),
            b.new_size.value_or(length_of(b.diff) + length_of(b.extra))});
  for (const ControlTriple& t : b.triples) delta::append_control_triple(out, t);
  append(out, b.diff);
  append(out, b.extra);
  append(out, b.trailing);
  return out;
}

Bytes bzip2_compress(const Bytes& data) {
  std::optional<Bytes> stream = delta::bzip2_compress(data);
  if (!stream) throw std::runtime_error("bzip2 compression failed");
  return *stream;
}

// One triple covers everything: the common length as byte differences modulo 256, the rest as
// extra bytes. Old 10 20 30 and new 12 19 30 7 give diff 2 255 0, extra 7 and triple {3, 1, 0}. An
// empty new file gets no triple.
DeltaBody whole_file_delta(const Bytes& old_file, const Bytes& new_file) {
  const std::size_t common = std::min(old_file.size(), new_file.size());
  DeltaBody body;
  body.diff.resize(common);
  for (std::size_t i = 0; i < common; ++i) {
    body.diff[i] = static_cast<uint8_t>(new_file[i] - old_file[i]);
  }
  body.extra.assign(new_file.begin() + static_cast<std::ptrdiff_t>(common), new_file.end());
  if (!new_file.empty()) {
    body.triples.push_back(
        {static_cast<int32_t>(common), static_cast<int32_t>(new_file.size() - common), 0});
  }
  return body;
}

DeltaWriter& DeltaWriter::magic(std::string_view four_bytes) {
  if (four_bytes.size() != 4) throw std::invalid_argument("a magic is four bytes");
  std::copy(four_bytes.begin(), four_bytes.end(), magic_.begin());
  return *this;
}

DeltaWriter& DeltaWriter::version(uint32_t word) {
  version_ = word;
  return *this;
}

DeltaWriter& DeltaWriter::base_version(uint32_t word) {
  base_version_ = word;
  return *this;
}

DeltaWriter& DeltaWriter::checksum(uint32_t forced) {
  forced_checksum_ = forced;
  return *this;
}

DeltaWriter& DeltaWriter::damage_checksum() {
  damage_checksum_ = true;
  return *this;
}

DeltaWriter& DeltaWriter::body(const DeltaBody& body) { return raw_body(encode_body(body)); }

DeltaWriter& DeltaWriter::raw_body(const Bytes& bytes) {
  body_ = bytes;
  return *this;
}

DeltaWriter& DeltaWriter::size_trailer(uint32_t forced) {
  forced_trailer_ = forced;
  return *this;
}

DeltaWriter& DeltaWriter::trailer_offset(int64_t difference) {
  trailer_offset_ = difference;
  return *this;
}

DeltaWriter& DeltaWriter::after_stream(const Bytes& bytes) {
  append(after_stream_, bytes);
  return *this;
}

DeltaWriter& DeltaWriter::cut_stream(std::size_t bytes) {
  cut_ = bytes;
  return *this;
}

DeltaWriter& DeltaWriter::flip_stream_byte(std::size_t offset) {
  flipped_.push_back(offset);
  return *this;
}

DeltaWriter& DeltaWriter::raw_payload(const Bytes& bytes) {
  raw_payload_ = bytes;
  return *this;
}

Bytes DeltaWriter::payload() const {
  if (raw_payload_) return *raw_payload_;
  Bytes stream = bzip2_compress(body_);
  // Capped at the stream's size, so an oversized cut leaves an empty stream instead of wrapping
  // around.
  stream.resize(stream.size() - std::min(cut_, stream.size()));
  // Offsets count in the stream left after the cut; one beyond its end throws.
  for (std::size_t offset : flipped_) stream.at(offset) ^= 0xFF;
  append(stream, after_stream_);
  // The sum is signed 64-bit, so a negative offset works: a 100-byte body with -1 gives 99. A
  // forced trailer ignores the offset.
  const uint32_t trailer = forced_trailer_.value_or(
      static_cast<uint32_t>(static_cast<int64_t>(body_.size()) + trailer_offset_));
  put_u32(stream, trailer);
  return stream;
}

Bytes DeltaWriter::build() const {
  produce::SignatureFileWriter file(sigdb::kDeltaMagic);
  file.set_magic(magic_);
  file.set_version(version_);
  file.set_base_version(base_version_);
  const Bytes body = payload();
  file.add_raw(body);
  // The checksum comes from zlib, not from the library's crc32_update.
  uint32_t sum = reference_crc32_update(0, body.data(), body.size());
  if (damage_checksum_) sum ^= 1u;
  // Applied last, so a forced checksum wins over damage_checksum().
  if (forced_checksum_) sum = *forced_checksum_;
  file.set_checksum(sum);
  return file.take();
}

}  // namespace zurin::test
