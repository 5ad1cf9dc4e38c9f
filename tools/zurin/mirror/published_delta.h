// The delta that publishing puts beside each new version: made by the same
// maker as `zurin diff`.
#pragma once

#include <string>

namespace zurin::mirror {

// The whole "ZRND" file that turns `old_file` into `new_file`.
std::string make_delta_file(const std::string& old_file, const std::string& new_file);

}  // namespace zurin::mirror
