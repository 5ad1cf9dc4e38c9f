/*
 * Collects regular files with their sizes, and the paths that failed, in one pass over the given
 * paths. A single Walker serves them all: visit and folder call each other down the tree, sharing
 * the result and the set of folders already entered. A failure is recorded and the walk goes on.
 */
#include "file_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "system_reason.h"

namespace zurin::cli {
namespace {

class Walker {
 public:
  explicit Walker(bool follow) : follow_(follow) {}

  void visit(const std::string& path, bool named) {
    struct stat st {};
    const bool use_target = named || follow_;
    if ((use_target ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
      out_.problems.push_back({path, system_reason(errno)});
      return;
    }
    if (S_ISLNK(st.st_mode)) return;  // only reached without `follow`
    if (S_ISREG(st.st_mode)) {
      out_.files.push_back({path, static_cast<uint64_t>(st.st_size)});
    } else if (S_ISDIR(st.st_mode)) {
      // Device and inode identify a folder whatever path led to it, and recording it before
      // descending ends link loops. The set spans all named paths: given "a" and then "a/b", the
      // second adds nothing. Files are not tracked, so one named twice is listed twice.
      if (!seen_.insert({st.st_dev, st.st_ino}).second) return;
      folder(path);
    } else if (named) {
      out_.problems.push_back({path, "is not a regular file or a folder"});
    }
  }

  Walk take() { return std::move(out_); }

 private:
  void folder(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
      out_.problems.push_back({path, system_reason(errno)});
      return;
    }
    // Names are gathered and the folder closed before descending, so deep trees do not pile up
    // open descriptors.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names.emplace_back(e->d_name);
      }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    const std::string prefix = path.ends_with('/') ? path : path + "/";
    for (const std::string& name : names) visit(prefix + name, false);
  }

  bool follow_;
  Walk out_;
  std::set<std::pair<dev_t, ino_t>> seen_;
};

}  // namespace

Walk walk_paths(const std::vector<std::string>& paths, bool follow) {
  Walker walker(follow);
  for (const std::string& p : paths) walker.visit(p, true);
  return walker.take();
}

}  // namespace zurin::cli
