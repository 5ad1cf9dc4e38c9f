/*
 * Builds the bytes of a delta file in memory: the body's header and control triples, the bzip2
 * stream, and the file around that stream. The bzip2 writer keeps one compressor and one output
 * buffer across calls, and each call drives them through a single loop that differs only in the
 * action passed. A failure sticks, so later calls do no work and the final one yields nothing. The
 * file is put together last, since its checksum needs the finished stream and the trailer.
 */
#include "delta/delta_file.h"

#include <cstring>

#include "sigdb/crc32.h"

namespace zurin::delta {

void append_body_header(Bytes& out, const DeltaBodyHeader& header) {
  // Growth comes first because it may move the buffer; the address is taken from the resized one.
  out.resize(out.size() + kDeltaBodyHeaderSize);
  sigdb::store_body_header(out.data() + out.size() - kDeltaBodyHeaderSize, header);
}

void append_control_triple(Bytes& out, const ControlTriple& triple) {
  out.resize(out.size() + kControlTripleSize);
  sigdb::store_control_triple(out.data() + out.size() - kControlTripleSize, triple);
}

Bzip2Writer::Bzip2Writer(int block_size_100k) {
  started_ =
      BZ2_bzCompressInit(&stream_, block_size_100k, /*verbosity=*/0, /*workFactor=*/0) == BZ_OK;
  ok_ = started_;
}

Bzip2Writer::~Bzip2Writer() {
  if (started_) BZ2_bzCompressEnd(&stream_);
}

// Runs the compressor until it has taken all its input (BZ_RUN), closed the
// block (BZ_FLUSH) or closed the stream (BZ_FINISH), growing the output as it
// goes.
bool Bzip2Writer::pump(int action) {
  for (;;) {
    // bzip2's own 64-bit output count is also the offset in out_ where the next byte goes; what
    // lies past it is spare room.
    const uint64_t produced = uint64_t{stream_.total_out_hi32} << 32 | stream_.total_out_lo32;
    if (out_.size() - produced < 65536) {
      // Grows by a quarter, but at least 64 KiB: 1 MiB gains 256 KiB, 100 KiB gains 64 KiB.
      out_.resize(out_.size() + (out_.size() / 4 > 65536 ? out_.size() / 4 : 65536));
    }
    stream_.next_out = reinterpret_cast<char*>(out_.data() + produced);
    const uint64_t room = out_.size() - produced;
    stream_.avail_out = static_cast<unsigned int>(room < (1u << 30) ? room : (1u << 30));
    const int r = BZ2_bzCompress(&stream_, action);
    if (action == BZ_RUN) {
      if (r != BZ_RUN_OK) return false;
      // Input taken is not yet output: bzip2 may still hold it until a block fills or is closed.
      if (stream_.avail_in == 0) return true;
    } else if (action == BZ_FLUSH) {
      // BZ_RUN_OK here means the flush is complete; BZ_FLUSH_OK means more output is waiting, so
      // the loop goes round again.
      if (r == BZ_RUN_OK) return true;
      if (r != BZ_FLUSH_OK) return false;
    } else {
      if (r == BZ_STREAM_END) return true;
      if (r != BZ_FINISH_OK) return false;
    }
  }
}

bool Bzip2Writer::write(std::span<const uint8_t> bytes) {
  while (ok_ && !bytes.empty()) {
    // avail_in is an unsigned int: feed at most 1 GiB at a time.
    const std::size_t piece = bytes.size() < (1u << 30) ? bytes.size() : (1u << 30);
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    stream_.avail_in = static_cast<unsigned int>(piece);
    ok_ = pump(BZ_RUN);
    bytes = bytes.subspan(piece);
  }
  return ok_;
}

bool Bzip2Writer::end_block() {
  if (ok_) ok_ = pump(BZ_FLUSH);
  return ok_;
}

std::optional<Bytes> Bzip2Writer::finish() {
  if (!ok_ || !pump(BZ_FINISH)) return std::nullopt;
  // Cuts off the spare room, leaving just the stream.
  out_.resize(uint64_t{stream_.total_out_hi32} << 32 | stream_.total_out_lo32);
  return std::move(out_);
}

std::optional<Bytes> bzip2_compress(std::span<const uint8_t> data, int block_size_100k) {
  Bzip2Writer writer(block_size_100k);
  // The result can be ignored: a failure stays in ok_ and makes finish() return nullopt.
  writer.write(data);
  return writer.finish();
}

Bytes delta_file(uint32_t version, uint32_t base_version, std::span<const uint8_t> stream,
                 uint32_t body_size) {
  Bytes file;
  file.reserve(sigdb::kHeaderSize + stream.size() + sigdb::kDeltaSizeTrailerSize);
  file.resize(sigdb::kHeaderSize);
  append_bytes(file, stream);
  append_u32(file, body_size);
  sigdb::DeltaFileHeader header{};
  std::memcpy(header.magic, sigdb::kDeltaMagic, sizeof header.magic);
  header.version = version;
  header.base_version = base_version;
  // Files are made whole in memory; their lengths are u32 in the format.
  header.checksum = sigdb::crc32_update(0, file.data() + sigdb::kHeaderSize,
                                        static_cast<uint32_t>(file.size() - sigdb::kHeaderSize));
  // The header goes in last; the checksum starts after it, so it covers the stream and the size
  // trailer only.
  std::memcpy(file.data(), &header, sizeof header);
  return file;
}

}  // namespace zurin::delta
