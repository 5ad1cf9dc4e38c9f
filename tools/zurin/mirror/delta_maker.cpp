/*
 * Copies both files into byte vectors, has zurin::produce::make_delta compute the delta from old
 * to new, and returns its bytes as a string.
 */
#include "mirror/delta_maker.h"

#include <cstdint>
#include <vector>

#include "produce/delta_maker.h"

namespace zurin::mirror {

std::string make_delta_file(const std::string& old_file, const std::string& new_file) {
  std::vector<uint8_t> a(old_file.begin(), old_file.end());
  std::vector<uint8_t> b(new_file.begin(), new_file.end());
  std::vector<uint8_t> delta = zurin::produce::make_delta(a, b);
  return std::string(delta.begin(), delta.end());
}

}  // namespace zurin::mirror
