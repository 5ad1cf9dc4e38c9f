// The folder where one fetch keeps its downloads and patch steps,
// `.SIG.staging` beside SIG.
//
// SIG's folder may be writable by another user than the one fetch runs as
// (fetch as root in a service user's folder): whatever that user plants at
// the staging path must not make fetch write or delete anywhere else. So
// the folder is made with mkdir, opened once with O_NOFOLLOW | O_DIRECTORY,
// and must be a folder of fetch's own user, private to it; every file in it
// is then reached through that open folder (openat, unlinkat, and paths
// through /proc/self/fd for the calls that take a path), never through the
// staging path again, which a link could redirect.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace zurin::mirror {

class StagingFolder {
 public:
  // Opens the folder at `path`, made when missing. Throws Failure (exit
  // status 3) with the reason when it exists and is not a folder of this
  // process's user: a link, another kind of file, another user's folder.
  explicit StagingFolder(std::string path);
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  // The staging path, for messages.
  const std::string& path() const { return path_; }
  // A path to `name` inside the open folder, for calls that take a path.
  std::string file(const std::string& name) const;
  // `name` opened for appending (made when missing); never through a link.
  int open_for_append(const std::string& name) const;
  // The size of the regular file `name`; -1 when there is none.
  int64_t size_of(const std::string& name) const;
  void remove(const std::string& name) const;
  // Removes every file but those named.
  void keep_only(const std::set<std::string>& names) const;
  // Removes every file, then the folder.
  void remove_all();

 private:
  std::string path_;
  std::string through_fd_;  // "/proc/self/fd/N", or the path where /proc is missing
  int fd_ = -1;
};

}  // namespace zurin::mirror
