// A fixture helper: loads a built signature file as the process's database
// and releases every reference it took when it goes out of scope.
#pragma once

#include <string>

#include "support/sigfile_builder.h"
#include "support/temp_dir.h"
#include "zurin.h"

namespace zurin::test {

class LoadedDb {
 public:
  // Writes `file` into a scratch directory and loads it; the load must
  // succeed (checked with a gtest assertion by the caller through ok()).
  explicit LoadedDb(const Bytes& file);
  explicit LoadedDb(const SigFileBuilder& builder) : LoadedDb(builder.build()) {}
  ~LoadedDb();
  LoadedDb(const LoadedDb&) = delete;
  LoadedDb& operator=(const LoadedDb&) = delete;

  bool ok() const { return result_ == RESULT_OK; }
  int result() const { return result_; }
  zurin_handle handle() const { return handle_; }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
  zurin_handle handle_ = nullptr;
  int result_;
};

}  // namespace zurin::test
