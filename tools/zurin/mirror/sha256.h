// SHA-256 (toolkit/sha256.h) as the lower-case hex text that the index stores.
#pragma once

#include <string>
#include <string_view>

namespace zurin::mirror {

std::string sha256_hex(std::string_view data);
// Of a whole file, read in pieces; throws Failure naming the path.
std::string sha256_file_hex(const std::string& path);

}  // namespace zurin::mirror
