// What the system said (an errno value), in the program's own words: "no
// such file", not "No such file or directory".
#pragma once

#include <string>

namespace zurin::cli {

std::string system_reason(int error);

}  // namespace zurin::cli
