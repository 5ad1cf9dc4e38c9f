#include "produce/file_writer.h"

#include <cstring>

#include "common/byte_order.h"
#include "sigdb/crc32.h"
#include "sigdb/format.h"

namespace zurin::produce {

using namespace zurin::sigdb;

SignatureFileWriter::SignatureFileWriter(const char (&magic)[4]) : file_(kHeaderSize, 0) {
  std::memcpy(file_.data(), magic, 4);
}

void SignatureFileWriter::set_version(uint32_t word) {
  store_u32(file_.data() + kHeaderVersionOffset, word);
}

void SignatureFileWriter::set_base_version(uint32_t word) {
  store_u32(file_.data() + kHeaderBaseVersionOffset, word);
}

void SignatureFileWriter::add_record(uint16_t type, const std::vector<uint8_t>& payload) {
  uint8_t header[kRecordHeaderSize] = {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)};
  store_u32(header + 2, static_cast<uint32_t>(payload.size()));
  file_.insert(file_.end(), header, header + sizeof header);
  add_raw(payload);
}

void SignatureFileWriter::add_raw(const std::vector<uint8_t>& bytes) {
  file_.insert(file_.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> SignatureFileWriter::finish(bool end_record) {
  if (end_record) add_record(RECORD_END, {});
  const uint32_t sum = crc32_update(0, file_.data() + kHeaderSize,
                                    static_cast<uint32_t>(file_.size() - kHeaderSize));
  store_u32(file_.data() + kHeaderChecksumOffset, sum);
  return file_;
}

}  // namespace zurin::produce
