// An input file (signature or delta) opened for reading.
//
// Only a regular file is read. The open itself never blocks: a FIFO or a
// device planted at the path would otherwise stall it (a FIFO's open waits
// for a writer) while the caller holds the engine lock. Once the file is
// known to be regular the non-blocking flag is cleared. The size that fstat
// gave at open bounds every read, so a file that another process keeps
// appending to is read no further than it was long when opened.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace zurin {

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False when `path` cannot be opened or is not a regular file.
  bool open(const char* path);

  // Reads exactly `length` bytes at the current position. False when the
  // read fails, the file ends early, or the bytes would run past the size
  // taken at open.
  bool read_exact(void* into, uint64_t length);

  uint64_t size() const { return size_; }
  mode_t mode() const { return mode_; }  // permission bits (st_mode & 07777)
  uid_t owner() const { return owner_; }
  gid_t group() const { return group_; }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
};

}  // namespace zurin
