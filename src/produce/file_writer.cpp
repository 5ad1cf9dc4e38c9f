/*
 * Builds a signature or delta file in one growing byte buffer that starts as a zeroed header. The
 * setters overwrite fixed places in that header, while records and raw bytes are appended behind
 * it, so the two kinds of call may be mixed in any order. finish() and take() both move the buffer
 * out, so either one comes last.
 */
#include "produce/file_writer.h"

#include <cstring>

#include "common/byte_order.h"
#include "sigdb/crc32.h"
#include "sigdb/format.h"

namespace zurin::produce {

using namespace zurin::sigdb;

SignatureFileWriter::SignatureFileWriter(const char (&magic)[kMagicSize]) : file_(kHeaderSize, 0) {
  std::memcpy(file_.data() + kHeaderMagicOffset, magic, kMagicSize);
}

void SignatureFileWriter::set_magic(std::span<const char, kMagicSize> magic) {
  std::memcpy(file_.data() + kHeaderMagicOffset, magic.data(), kMagicSize);
}

void SignatureFileWriter::set_version(uint32_t word) {
  store_u32(file_.data() + kHeaderVersionOffset, word);
}

void SignatureFileWriter::set_base_version(uint32_t word) {
  store_u32(file_.data() + kHeaderBaseVersionOffset, word);
}

void SignatureFileWriter::set_checksum(uint32_t value) {
  store_u32(file_.data() + kHeaderChecksumOffset, value);
}

void SignatureFileWriter::add_record(uint16_t type, std::span<const uint8_t> payload) {
  record_claiming(type, static_cast<uint32_t>(payload.size()), payload);
}

void SignatureFileWriter::record_claiming(uint16_t type, uint32_t size_field,
                                          std::span<const uint8_t> payload) {
  append_u16(file_, type);
  append_u32(file_, size_field);
  append_bytes(file_, payload);
}

void SignatureFileWriter::marker(uint32_t size_field) {
  record_claiming(RECORD_MARKER, size_field, {});
}

void SignatureFileWriter::end(uint32_t size_field) { record_claiming(RECORD_END, size_field, {}); }

void SignatureFileWriter::add_raw(std::span<const uint8_t> bytes) { append_bytes(file_, bytes); }

uint32_t SignatureFileWriter::stream_checksum() const {
  // Files are written whole in memory; their lengths are u32 in every format.
  return crc32_update(0, file_.data() + kHeaderSize,
                      static_cast<uint32_t>(file_.size() - kHeaderSize));
}

Bytes SignatureFileWriter::finish(bool end_record) {
  // The end record goes in before the checksum is computed, because the checksum covers it too. A
  // value given to set_checksum() earlier is overwritten here; a caller that wants to keep one
  // ends with take() instead.
  if (end_record) end();
  set_checksum(stream_checksum());
  return take();
}

}  // namespace zurin::produce
