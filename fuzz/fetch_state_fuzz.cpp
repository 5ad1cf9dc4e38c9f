// Any bytes as SIG.fetch-state, which another user may have written where
// SIG's folder is shared: it parses or is refused with a Failure, and nothing
// else escapes.
#include <cstdint>
#include <string>

#include "failure.h"
#include "mirror/fetch_state.h"

using namespace zurin::mirror;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 16) return -1;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const FetchState s = parse_fetch_state(text, "SIG.fetch-state");
    for (const FetchState::Rotation& r : s.rotations) {
      if (r.from.size() > text.size() || r.to.size() > text.size()) __builtin_trap();
    }
  } catch (const zurin::cli::Failure& f) {
    if (std::string(f.what()).empty()) __builtin_trap();
  }
  return 0;
}
