/*
 * Wraps the delta maker for publishing: views both files as bytes, runs the maker and turns its
 * error code into a thrown Failure.
 */
#include "mirror/published_delta.h"

#include <cstdint>
#include <span>

#include "delta/delta_maker.h"
#include "failure.h"

namespace zurin::mirror {

std::string make_delta_file(const std::string& old_file, const std::string& new_file) {
  // The spans only borrow the strings' memory, which the caller keeps alive throughout the call.
  auto bytes = [](const std::string& s) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  delta::MadeDelta made = delta::make_delta(bytes(old_file), bytes(new_file));
  if (made.error != delta::DeltaError::none) {
    throw cli::Failure(cli::kExitFile,
                       std::string("cannot make the delta: ") + delta::describe(made.error));
  }
  return std::string(made.file.begin(), made.file.end());
}

}  // namespace zurin::mirror
