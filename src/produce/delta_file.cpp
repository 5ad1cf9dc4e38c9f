/*
 * Serializes the delta body's lengths and control triples, compresses data into a single bzip2
 * stream and wraps a finished stream as a delta file. The writer's calls all go through pump,
 * which owns the output buffer. The first failure is remembered in ok_, later calls then do
 * nothing, and finish reports it.
 */
#include "produce/delta_file.h"

#include "produce/file_writer.h"
#include "sigdb/format.h"

namespace zurin::produce {

void append_body_lengths(Bytes& out, int32_t control_length, int32_t diff_length,
                         int32_t extra_length, int32_t new_size) {
  for (int32_t v : {control_length, diff_length, extra_length, new_size}) {
    append_u32(out, static_cast<uint32_t>(v));
  }
}

void append_control_triple(Bytes& out, const ControlTriple& t) {
  // A seek may be negative; the cast keeps its two's complement bits, so -1 is stored as
  // 0xFFFFFFFF.
  for (int32_t v : {t.diff_count, t.extra_count, t.seek}) append_u32(out, static_cast<uint32_t>(v));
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
    // bzip2 keeps its output count in two 32-bit halves. next_out is worked out from it on each
    // pass, because resize may move the buffer.
    const uint64_t produced = uint64_t{stream_.total_out_hi32} << 32 | stream_.total_out_lo32;
    if (out_.size() - produced < 65536) {
      out_.resize(out_.size() + (out_.size() / 4 > 65536 ? out_.size() / 4 : 65536));
    }
    stream_.next_out = reinterpret_cast<char*>(out_.data() + produced);
    const uint64_t room = out_.size() - produced;
    stream_.avail_out = static_cast<unsigned int>(room < (1u << 30) ? room : (1u << 30));
    const int r = BZ2_bzCompress(&stream_, action);
    if (action == BZ_RUN) {
      if (r != BZ_RUN_OK) return false;
      if (stream_.avail_in == 0) return true;
    } else if (action == BZ_FLUSH) {
      // For a flush, BZ_RUN_OK means the block is fully written, while BZ_FLUSH_OK means output is
      // still pending and needs another pass.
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
    // bzip2 declares next_in without const but only reads through it.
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
  // Cuts off the spare room that pump added. The buffer is then moved out, so finish has to be the
  // last call.
  out_.resize(uint64_t{stream_.total_out_hi32} << 32 | stream_.total_out_lo32);
  return std::move(out_);
}

std::optional<Bytes> bzip2_compress(std::span<const uint8_t> data, int block_size_100k) {
  Bzip2Writer writer(block_size_100k);
  // The result can be ignored here, since finish gives nullopt after a failed write.
  writer.write(data);
  return writer.finish();
}

Bytes delta_file(uint32_t version, uint32_t base_version, std::span<const uint8_t> stream,
                 uint32_t body_size) {
  SignatureFileWriter w(sigdb::kDeltaMagic);
  w.set_version(version);
  w.set_base_version(base_version);
  w.add_raw(stream);
  Bytes trailer;
  append_u32(trailer, body_size);
  w.add_raw(trailer);
  return w.finish(/*end_record=*/false);
}

}  // namespace zurin::produce
