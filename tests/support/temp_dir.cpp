/*
 * Makes a uniquely named folder under the system's temporary directory, ties its life to a TempDir
 * object, and reads and writes whole files as bytes. Failures to create, read or write throw;
 * failures to remove are dropped.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include <stdlib.h>

namespace zurin::test {

#if defined(_WIN32)
// No mkdtemp: a random name, made by create_directory, which fails on one
// that exists.
TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("zurin-test-" + std::to_string(random()));
    // False means the folder was already there, so another number is tried; other errors throw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}
#else
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zurin-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X's, so path_ must be taken from `pattern`
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}
#endif

TempDir::~TempDir() {
  // The error_code overload reports instead of throwing, since an exception leaving a destructor
  // would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return (path_ / name).string(); }

std::string TempDir::write(const std::string& name, const Bytes& bytes) const {
  std::string p = file(name);
  write_file(p, bytes);
  return p;
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this check covers both.
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace zurin::test
