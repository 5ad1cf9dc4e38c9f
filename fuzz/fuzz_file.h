// The library reads files by path; fuzz inputs live in memory. A FuzzFile is
// an anonymous in-memory file holding the input, reachable by a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzFile {
 public:
  FuzzFile(const uint8_t* data, std::size_t size);
  ~FuzzFile();
  FuzzFile(const FuzzFile&) = delete;
  FuzzFile& operator=(const FuzzFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  int fd_;
  std::string path_;
};
