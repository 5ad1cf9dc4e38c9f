// The one writer of the file layout shared by signature ("ZRNL") and delta
// ("ZRND") files: the 32-byte header (magic, version, base version, reserved
// fields zero, checksum) and, after it, the record stream: 6-byte
// RecordHeaders (u16 type, u32 size) each followed by its payload, closed by
// an end record. The checksum is crc32_update from 0 over every byte after
// the header.
//
// Every signature file in the tree is made through this class: the model
// writer uses it the right way, and the test builders use its other calls to
// make signature and delta files wrong on request (a size field that lies,
// bytes where a record header should be, a chosen checksum). The delta
// engine writes its own files (delta/delta_file.h), through the same header
// layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sigdb/format.h"
#include "toolkit/bytes.h"

namespace zurin::produce {

class SignatureFileWriter {
 public:
  explicit SignatureFileWriter(const char (&magic)[sigdb::kMagicSize]);

  // Header fields; they may be set at any time before the file is taken.
  void set_magic(std::span<const char, sigdb::kMagicSize> magic);
  void set_version(uint32_t word);
  void set_base_version(uint32_t word);
  void set_checksum(uint32_t value);

  // A record whose size field is the payload's true size.
  void add_record(uint16_t type, std::span<const uint8_t> payload);
  // A record whose size field says `size_field`, whatever the payload holds.
  void record_claiming(uint16_t type, uint32_t size_field, std::span<const uint8_t> payload);
  // Records that are a header alone; their size fields are not lengths.
  void marker(uint32_t size_field = 0);
  void end(uint32_t size_field = 0);
  // Bytes as they stand, where the next record header would go (a delta
  // payload, or damage).
  void add_raw(std::span<const uint8_t> bytes);

  // Room for a file of `bytes` in all, so that a large one is not copied as
  // it grows.
  void reserve(std::size_t bytes) { file_.reserve(bytes); }

  std::size_t size() const { return file_.size(); }
  const Bytes& bytes() const { return file_; }
  // crc32_update from 0 over every byte after the header written so far.
  uint32_t stream_checksum() const;

  // Closes the stream with an end record (a signature file; not a delta),
  // stores stream_checksum() and hands over the file.
  Bytes finish(bool end_record = true);
  // Hands over the file with the checksum field as it was last set.
  Bytes take() { return std::move(file_); }

 private:
  Bytes file_;
};

}  // namespace zurin::produce
