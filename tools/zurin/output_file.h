// Writing the file a command produces (zurin build, dump -o, diff): the
// bytes go to a new file beside the target, are flushed to the disk, and the
// new file is renamed onto the target, so that the target is either what it
// was or the whole new file, never a part of it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zurin::cli {

// Throws Failure (exit status 3) naming `path` and the reason when the file
// cannot be written, or when `path` names one of `inputs` (which the rename
// would replace). A new file gets the permissions a plain creation gives; a
// file that is replaced keeps its own.
void write_output_file(const std::string& path, std::span<const uint8_t> bytes,
                       const std::vector<std::string>& inputs);

}  // namespace zurin::cli
