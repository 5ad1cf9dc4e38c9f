// Where the reader takes a file's bytes from: an open regular file, or bytes
// in memory (tests and the fuzzer). Reads are positioned, so a source keeps
// no cursor; the size is fixed when the source is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zurin::inspect {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Exactly `into.size()` bytes at `offset`, which the caller has checked
  // against size(). Throws ReadError when they cannot be read.
  virtual void read_at(uint64_t offset, std::span<uint8_t> into) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  void read_at(uint64_t offset, std::span<uint8_t> into) override;

 private:
  std::span<const uint8_t> bytes_;
};

// A regular file, opened without blocking (a FIFO planted in a scanned tree
// cannot stall the open) and read with pread. The size is fstat's at open:
// a file that grows is read no further, one that shrinks fails its read.
class FileSource final : public ByteSource {
 public:
  FileSource() = default;
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Empty on success; otherwise why the file cannot be read, in words.
  std::string open(const std::string& path);
  uint64_t size() const override { return size_; }
  void read_at(uint64_t offset, std::span<uint8_t> into) override;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace zurin::inspect
