// A chain of verified deltas applied to SIG in the staging folder, one step
// a file (step-N.zrnl), each step's input removed once the next is made.
#pragma once

#include <string>
#include <vector>

#include "mirror/staging_folder.h"

namespace zurin::mirror {

struct ChainStep {
  std::string delta;  // its path in the staging folder
  std::string name;   // its name in the index, for messages
};

// Applies `steps` to `base` in order and returns the last result's path,
// checked to have the SHA-256 `sha256` that the index gives for `version`
// (its text). Throws Failure: with the errno when a local write fails (the
// full file would fail the same way), refused (exit 1) when a delta cannot be
// applied or the result is not the signed one; nothing of a failed chain
// is left behind.
std::string apply_chain(const std::string& base, const std::vector<ChainStep>& steps,
                        StagingFolder& staging, const std::string& sha256,
                        const std::string& version);

}  // namespace zurin::mirror
