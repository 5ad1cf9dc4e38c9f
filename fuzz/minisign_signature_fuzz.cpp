// Any bytes as a minisign signature file, as fetch reads one from a mirror
// before anything is verified: its key id is read, and it is checked over a
// fixed message with a key of that id. Nothing reads outside the input, a
// malformed file gives a reason, and no signature verifies under a key
// whose bytes no one holds the secret of.
#include <cstdint>
#include <string>
#include <string_view>

#include "mirror/minisign.h"

using namespace zurin::mirror;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return -1;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  PublicKey key;
  if (const std::optional<KeyId> id = signature_key_id(file)) key.id = *id;
  key.key.fill(0x5A);
  std::string reason;
  if (verify(key, "index", file, reason)) __builtin_trap();
  if (reason.empty()) __builtin_trap();
  return 0;
}
