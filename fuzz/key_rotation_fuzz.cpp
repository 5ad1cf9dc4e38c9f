// Any bytes as a key rotation statement: it parses or is refused with a
// Failure, and a statement that parses formats to one that parses the same.
#include <cstdint>
#include <string_view>

#include "failure.h"
#include "mirror/key_rotation.h"

using namespace zurin::mirror;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const KeyRotation r = parse_rotation(text, "rotation.json");
    const std::string formatted = format_rotation(r);
    if (format_rotation(parse_rotation(formatted, "rotation.json")) != formatted) {
      __builtin_trap();
    }
  } catch (const zurin::cli::Failure& f) {
    if (std::string_view(f.what()).empty()) __builtin_trap();
  }
  return 0;
}
