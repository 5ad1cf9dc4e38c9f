// Any bytes as a minisign public key file (a --key, or the key a rotation
// statement hands trust to): it parses to a key that formats back to the
// same line, or is refused with a Failure, and nothing else escapes.
#include <cstdint>
#include <string_view>

#include "failure.h"
#include "mirror/minisign.h"

using namespace zurin::mirror;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const PublicKey key = parse_public_key(text, "fuzz.pub");
    const PublicKey again = parse_public_key(public_key_line(key), "fuzz.pub");
    if (again.id != key.id || again.key != key.key) __builtin_trap();
  } catch (const zurin::cli::Failure& f) {
    if (std::string_view(f.what()).empty()) __builtin_trap();
  }
  return 0;
}
