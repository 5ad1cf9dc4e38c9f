// Any bytes as a mirror's index.json, as fetch parses it once its signature
// verified (a mirror's own key may be stolen): it parses or is refused with
// a Failure, and an index that parses formats to a text that parses to the
// same index.
#include <cstdint>
#include <string_view>

#include "failure.h"
#include "mirror/mirror_index.h"

using namespace zurin::mirror;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 16) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const MirrorIndex index = parse_index(text, "index.json");
    const std::string formatted = format_index(index);
    if (format_index(parse_index(formatted, "index.json")) != formatted) __builtin_trap();
  } catch (const zurin::cli::Failure& f) {
    if (std::string_view(f.what()).empty()) __builtin_trap();
  }
  return 0;
}
