// A scratch directory per test, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

#include "support/test_bytes.h"

namespace zurin::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the directory, as a string for the C API.
  std::string file(const std::string& name) const;
  // Writes `bytes` to `name` and returns its path.
  std::string write(const std::string& name, const Bytes& bytes) const;

 private:
  std::filesystem::path path_;
};

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
bool file_exists(const std::string& path);

}  // namespace zurin::test
