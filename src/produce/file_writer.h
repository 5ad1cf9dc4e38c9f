// Writes the 32-byte header and record stream shared by signature and delta
// files, and fills in the stream checksum.
#pragma once

#include <cstdint>
#include <vector>

namespace zurin::produce {

class SignatureFileWriter {
 public:
  explicit SignatureFileWriter(const char (&magic)[4]);
  void set_version(uint32_t word);
  void set_base_version(uint32_t word);
  // A record: 6-byte header (type, size) and its payload.
  void add_record(uint16_t type, const std::vector<uint8_t>& payload);
  // Bytes after the header as they stand (a delta payload).
  void add_raw(const std::vector<uint8_t>& bytes);
  // Closes a signature file's stream with an end record (not for deltas) and
  // returns the file with its checksum.
  std::vector<uint8_t> finish(bool end_record = true);

 private:
  std::vector<uint8_t> file_;
};

}  // namespace zurin::produce
