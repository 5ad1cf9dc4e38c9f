// The file that receives a patched signature file.
//
// Two kinds exist. A new file at a path the caller names is created or
// emptied, as fopen "wb" would. The temporary file of a bulk run lies in the
// delta directory, which others may share, and later replaces the signature
// file, so it is opened more carefully: a symbolic link, a FIFO, a device or
// a file with other hard links at its path is refused rather than written
// through; it is created 0600 and takes the signature file's owner, group and
// permission bits only when the data goes in (so the replaced signature file
// keeps them, rather than passing to whoever runs the patch); and its data
// reaches the disk before it is closed.
//
// Either kind refuses an existing file that is the same file (device and
// inode) as one of the patch's inputs, before anything is created or emptied:
// truncating an input would destroy the very bytes the patch is about to
// read. A path where nothing exists yet is no input and is created.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

namespace zurin::update {

// What a bulk temporary takes from the signature file it replaces.
struct FileOwnership {
  mode_t mode = 0;  // permission bits
  uid_t owner = 0;
  gid_t group = 0;
};

enum class OutputKind {
  kNewFile,
  kBulkTemporary,
};

class PatchOutput {
 public:
  PatchOutput() = default;
  ~PatchOutput();
  PatchOutput(const PatchOutput&) = delete;
  PatchOutput& operator=(const PatchOutput&) = delete;

  // Opens `path`, emptied. RESULT_INVALID_ARGUMENT when it is the file at
  // `sig_path` or at `delta_path` (nothing created or emptied then),
  // RESULT_IO_ERROR when it cannot be opened or is refused, else RESULT_OK.
  int open(const char* path, OutputKind kind, const char* sig_path, const char* delta_path);

  // Writes the whole result with one fwrite. A bulk temporary first takes the
  // owner and group of the file it will replace, as far as the caller may
  // give them (all of it as root; else the group when the caller belongs to
  // it), then its permission bits. RESULT_IO_ERROR when fewer bytes are
  // accepted or the bits cannot be set.
  int write(const unsigned char* bytes, uint32_t size, const FileOwnership& like);

  // Closes the stream: flushed, and for a bulk temporary synced to disk.
  // RESULT_IO_ERROR when any of that fails. Destruction closes silently.
  int close();

 private:
  std::FILE* file_ = nullptr;
  OutputKind kind_ = OutputKind::kNewFile;
};

}  // namespace zurin::update
