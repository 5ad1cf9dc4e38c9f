// The files under the paths of zurin scan: every regular file, found by
// walking folders depth first in name order, so that the output's order does
// not depend on the file system's.
//
// Symbolic links met in a folder are skipped unless `follow` is set; paths
// named on the command line are followed either way, as the user named
// them. With `follow`, a folder reached twice (a link loop, or two links to
// one folder) is walked once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zurin::cli {

struct WalkedFile {
  std::string path;
  uint64_t size = 0;
};

struct WalkProblem {
  std::string path;
  std::string reason;
};

struct Walk {
  std::vector<WalkedFile> files;
  std::vector<WalkProblem> problems;  // paths that could not be read
};

Walk walk_paths(const std::vector<std::string>& paths, bool follow);

}  // namespace zurin::cli
