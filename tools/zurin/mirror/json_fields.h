// Numbers of the mirror's JSON files (the index, the fetch state, the
// publish history), read only when they are whole numbers in range: a
// conversion of a fraction or of 1e40 to an integer is undefined.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace zurin::mirror {

inline uint64_t whole_number(const nlohmann::json& value, const std::string& what,
                             uint64_t max = std::numeric_limits<uint64_t>::max()) {
  if (!value.is_number_unsigned()) throw std::invalid_argument(what + " is not a whole number");
  const auto n = value.get<uint64_t>();
  if (n > max) throw std::out_of_range(what + " is out of range");
  return n;
}

inline int64_t signed_whole_number(const nlohmann::json& value, const std::string& what) {
  if (!value.is_number_integer()) throw std::invalid_argument(what + " is not a whole number");
  return value.get<int64_t>();
}

}  // namespace zurin::mirror
