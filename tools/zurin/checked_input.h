// Opening the files a subcommand reads, with the reason in words when one
// cannot be used. Every subcommand reads its inputs through this, the
// mirror's (keys, signature files, fetch state) included.
//
// Inputs are opened the way the library opens them (common/platform.h):
// without blocking, and only as regular files, so a FIFO, a directory or a
// device is refused before anything is read and no command hangs on a FIFO.
// Reads are bounded by the size fstat gave at open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/platform.h"

namespace zurin::cli {

// An open regular file, read front to back in pieces.
class Input {
 public:
  // Throws Failure (exit status 3) naming `path` and the reason.
  explicit Input(const std::string& path);

  uint64_t size() const { return file_.size(); }
  // The next min(capacity, bytes left) bytes; 0 at the end. Throws Failure
  // when the read fails or the file shrank.
  std::size_t read(uint8_t* buffer, std::size_t capacity);

 private:
  std::string path_;
  zurin::platform::InputFile file_;
  uint64_t left_ = 0;
};

// Why `path` cannot be opened as an input, in words ("no such file", "is a
// directory", "is a FIFO, not a regular file", ...); empty when it can.
std::string why_unusable(const std::string& path);

// The whole file. Throws Failure.
std::vector<uint8_t> read_whole_file(const std::string& path);
// The same bytes in a string, for the text and hash functions that take one.
std::string read_whole_file_string(const std::string& path);
// The first `size` bytes of the file (all of it when it is shorter): what a
// look at a header needs, without reading a database whole.
std::string read_file_start(const std::string& path, std::size_t size);

// Whether anything (a link included) is at `path`.
bool path_exists(const std::string& path);

// Standard input, which commands name "-" where a file name would stand.
// Both throw Failure naming "-" when a read fails.
// The next bytes, at most `capacity`; 0 at the end.
std::size_t read_stdin(uint8_t* buffer, std::size_t capacity);
// All of it, to the end.
std::vector<uint8_t> read_whole_stdin();

}  // namespace zurin::cli
