/*
 * Builds signature files that differ by version, and deltas whose header versions are read back
 * from the files they connect.
 */
#include "patch_files.h"

#include <sys/stat.h>

#include <stdexcept>

#include "support/sigfile_builder.h"

namespace zurin::test {

Bytes signature_file(uint32_t version) {
  return SigFileBuilder()
      .version(version)
      .categories({{1, "Browsers"}, {version & 0xFFFF, "Version " + std::to_string(version)}})
      .apps({{7, "Viewer", version, 2}})
      .build();
}

DeltaWriter delta_to_bytes(const Bytes& from, const Bytes& result) {
  // Reading 4 bytes at offset 4 needs 8, so a shorter result, even an empty one, gets version 0.
  return DeltaWriter()
      .base_version(load_u32_at(from, 4))
      .version(result.size() >= 8 ? load_u32_at(result, 4) : 0)
      .body(whole_file_delta(from, result));
}

DeltaWriter delta_between(const Bytes& from, const Bytes& to) { return delta_to_bytes(from, to); }

unsigned permission_bits(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
  // Drops the file type but keeps set-user-ID, set-group-ID and sticky.
  return st.st_mode & 07777;
}

}  // namespace zurin::test
