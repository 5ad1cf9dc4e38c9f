// Writing the file a command produces (zurin build, dump -o, diff): the
// bytes go to a new file beside the target, are flushed to the disk, and the
// new file is renamed onto the target, so that the target is either what it
// was or the whole new file, never a part of it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zurin::cli {

// Throws Failure naming `path` and the reason: exit status 3 when the file
// cannot be written, 2 when `path` names one of `inputs` (which the rename
// would replace). A new file gets the permissions a plain creation gives; a
// file that is replaced keeps its own.
// The same refusal of an output that names an input, for a command to make
// before it does any work.
void refuse_output_over_inputs(const std::string& path, const std::vector<std::string>& inputs);

void write_output_file(const std::string& path, std::span<const uint8_t> bytes,
                       const std::vector<std::string>& inputs);

// The same, for output made piece by piece: `produce` is called once, with a
// function that appends a piece to the new file.
using WritePiece = std::function<void(std::span<const uint8_t>)>;
void write_output_file(const std::string& path, const std::vector<std::string>& inputs,
                       const std::function<void(const WritePiece&)>& produce);

}  // namespace zurin::cli
