#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "failure.h"

namespace zurin::cli {
namespace {

std::string reason_of(int error) {
  switch (error) {
    case ENOENT: return "its directory does not exist";
    case ENOTDIR: return "a part of the path is not a directory";
    case EACCES: return "permission denied";
    case EISDIR: return "is a directory";
    case ENOSPC: return "no space left on the device";
    case EROFS: return "the file system is read-only";
    default: return std::strerror(error);
  }
}

// A file being written beside the target, removed unless it was renamed.
class Scratch {
 public:
  explicit Scratch(const std::string& target) : path_(target + ".XXXXXX") {
    fd_ = ::mkstemp(path_.data());
    if (fd_ < 0) fail_file(target, "cannot be written: " + reason_of(errno));
  }
  ~Scratch() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_) ::unlink(path_.c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Closes the file; false (errno set) if the close reports a failed write.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  void renamed() { renamed_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool renamed_ = false;
};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void refuse_output_over_inputs(const std::string& path, const std::vector<std::string>& inputs) {
  struct stat target {};
  if (path.empty() || ::stat(path.c_str(), &target) != 0) return;
  for (const std::string& input : inputs) {
    struct stat in {};
    if (::stat(input.c_str(), &in) == 0 && same_file(in, target)) {
      fail_usage(path + ": is one of the input files");
    }
  }
}

void write_output_file(const std::string& path, std::span<const uint8_t> bytes,
                       const std::vector<std::string>& inputs) {
  write_output_file(path, inputs, [bytes](const WritePiece& write) { write(bytes); });
}

void write_output_file(const std::string& path, const std::vector<std::string>& inputs,
                       const std::function<void(const WritePiece&)>& produce) {
  if (path.empty()) fail_file(path, "no such file");
  refuse_output_over_inputs(path, inputs);
  struct stat target {};
  const bool exists = ::stat(path.c_str(), &target) == 0;
  if (exists && S_ISDIR(target.st_mode)) fail_file(path, "is a directory");

  Scratch scratch(path);
  // mkstemp makes a private file: give it the target's permissions, or those
  // a plain creation would have.
  mode_t mode = 0;
  if (exists) {
    mode = target.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(scratch.fd(), mode) != 0) fail_file(path, "cannot be written: " + reason_of(errno));

  produce([&](std::span<const uint8_t> bytes) {
    const uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      const ssize_t n = ::write(scratch.fd(), at, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail_file(path, "cannot be written: " + reason_of(n < 0 ? errno : ENOSPC));
      at += n;
      left -= static_cast<std::size_t>(n);
    }
  });
  if (::fsync(scratch.fd()) != 0 || !scratch.close()) {
    fail_file(path, "cannot be written: " + reason_of(errno));
  }
  if (::rename(scratch.path().c_str(), path.c_str()) != 0) {
    fail_file(path, "cannot be replaced: " + reason_of(errno));
  }
  scratch.renamed();
}

}  // namespace zurin::cli
