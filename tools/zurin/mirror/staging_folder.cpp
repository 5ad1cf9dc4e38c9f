/*
 * Holds a private folder open by descriptor and does its file work through that descriptor. The
 * constructor creates or adopts the folder and checks type, owner and mode before anything uses
 * it. Later calls then reach that same folder even if its path is renamed or replaced. The
 * destructor only closes the descriptor; deleting the contents takes remove_all.
 */
#include "mirror/staging_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "failure.h"
#include "system_reason.h"

namespace zurin::mirror {

StagingFolder::StagingFolder(std::string path) : path_(std::move(path)) {
  if (::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST) cli::fail_system(path_, errno);
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      cli::fail_file(path_,
                     std::string(S_ISLNK(st.st_mode) ? "is a symbolic link" : "is not a folder") +
                         ", not fetch's staging folder; refused, left as it is");
    }
    cli::fail_system(path_, error);
  }
  struct stat st {};
  // A constructor that throws gets no destructor call, so each failure from here on closes fd_
  // itself, after saving errno, which close may change.
  if (::fstat(fd_, &st) != 0) {
    const int error = errno;
    ::close(fd_);
    cli::fail_system(path_, error);
  }
  if (st.st_uid != ::geteuid()) {
    ::close(fd_);
    cli::fail_file(path_, "belongs to user " + std::to_string(st.st_uid) +
                              ", not to this fetch's user " + std::to_string(::geteuid()) +
                              "; refused, left as it is");
  }
  // An adopted folder with mode 0755 gives 055 here and is tightened to 0700.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd_, 0700) != 0) {
    const int error = errno;
    ::close(fd_);
    cli::fail_system(path_, error);
  }
  // Gives callers that need a path one that leads through the descriptor; where /proc does not
  // show the same inode and device, path_ serves instead.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
  struct stat through {};
  through_fd_ = ::stat(proc.c_str(), &through) == 0 && through.st_ino == st.st_ino &&
                        through.st_dev == st.st_dev
                    ? proc
                    : path_;
}

StagingFolder::~StagingFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// Usable only in this process and while this object lives, since the path may name its descriptor.
std::string StagingFolder::file(const std::string& name) const { return through_fd_ + "/" + name; }

int StagingFolder::open_for_append(const std::string& name) const {
  const int fd =
      ::openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) cli::fail_system(path_ + "/" + name, errno);
  return fd;
}

// An empty file gives 0; a missing one, a link or a folder gives -1.
int64_t StagingFolder::size_of(const std::string& name) const {
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return -1;
  }
  return st.st_size;
}

void StagingFolder::remove(const std::string& name) const {
  if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) {
    cli::fail_system(path_ + "/" + name, errno);
  }
}

void StagingFolder::keep_only(const std::set<std::string>& names) const {
  // readdir needs a descriptor of its own, which closedir closes.
  const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
  if (dir == nullptr) {
    const int error = errno;
    if (listing >= 0) ::close(listing);
    cli::fail_system(path_, error);
  }
  // Names are gathered first and removed after the listing closes, so deletions cannot disturb
  // readdir.
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && !names.count(name)) stale.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : stale) remove(name);
}

void StagingFolder::remove_all() {
  keep_only({});
  // By its path: rmdir removes an empty folder and nothing else, so a link
  // planted there since is not followed.
  ::rmdir(path_.c_str());
}

}  // namespace zurin::mirror
