/*
 * Hashes with libsodium, either a buffer in one call or a file in 64 KiB pieces, so that memory
 * use does not grow with the file. Both paths start the library first and share one hex
 * conversion.
 */
#include "mirror/sha256.h"

#include <sodium.h>

#include <cstdint>

#include "checked_input.h"
#include "mirror/sodium_init.h"

namespace zurin::mirror {
namespace {

// Taking the array by reference keeps its size known to sizeof. The 32 bytes give 64 digits, and
// the buffer has one more place for the closing NUL.
std::string hex_of(const unsigned char (&digest)[crypto_hash_sha256_BYTES]) {
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

}  // namespace

std::string sha256_hex(std::string_view data) {
  ensure_sodium();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return hex_of(digest);
}

std::string sha256_file_hex(const std::string& path) {
  ensure_sodium();
  cli::Input file(path);
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  uint8_t buf[65536];
  while (const std::size_t n = file.read(buf, sizeof buf)) crypto_hash_sha256_update(&st, buf, n);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, digest);
  return hex_of(digest);
}

}  // namespace zurin::mirror
