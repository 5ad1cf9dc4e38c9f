/*
 * Hashes a string in one call or a file in 64 KiB pieces, and turns both digests into hex the same
 * way, so equal bytes give text that compares equal.
 */
#include "mirror/sha256.h"

#include <cstdint>

#include "checked_input.h"
#include "toolkit/hex_text.h"
#include "toolkit/sha256.h"

namespace zurin::mirror {

std::string sha256_hex(std::string_view data) {
  const toolkit::Sha256Digest digest = toolkit::sha256_of(data);
  return toolkit::hex_text(digest.data(), digest.size());
}

std::string sha256_file_hex(const std::string& path) {
  cli::Input file(path);
  toolkit::Sha256 sha256;
  uint8_t buf[65536];
  while (const std::size_t n = file.read(buf, sizeof buf)) sha256.update({buf, n});
  const toolkit::Sha256Digest digest = sha256.finish();
  return toolkit::hex_text(digest.data(), digest.size());
}

}  // namespace zurin::mirror
