/*
 * Writes files so that a reader sees either the old content or the whole new one. ReplacementFile
 * collects the data in a temporary file beside the target; commit() syncs and closes it, renames
 * it and then syncs the directory. Until the rename succeeds the target is untouched, and the
 * destructor removes the temporary file. The other writers here build on that class, except
 * install_file, which puts an already written file in place.
 */
#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "failure.h"
#include "system_reason.h"

namespace zurin::cli {
namespace {

// Why a file could not be created or written, in words: a missing folder is
// named as such, not as a missing file.
std::string write_reason(int error) {
  return error == ENOENT ? "its directory does not exist" : system_reason(error);
}

[[noreturn]] void fail_write(const std::string& target, int error) {
  fail_file(target, "cannot be written: " + write_reason(error), error);
}

// An inode number is unique only within its device, so both must match.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The mode an ordinary newly created file would get: a umask of 022 gives 0644. The mask can be
// read only by setting it, so it is put back at once.
mode_t creation_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

void write_all(int fd, const uint8_t* at, std::size_t left, const std::string& target) {
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so it is reported as a full disk instead of being
    // tried forever.
    if (n <= 0) fail_write(target, n < 0 ? errno : ENOSPC);
    at += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".", so the result can always be opened as
// a directory.
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Renaming onto a symbolic link would replace the link itself, so this gives the path it leads to.
// A path that is no link, or does not exist, comes back unchanged.
std::string file_behind(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::error_code error;
  const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  if (error) fail_system(path, error.value());
  return target.string();
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void sync_directory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail_file(dir, "cannot be synced: " + system_reason(errno));
  // EINVAL means that the file system cannot sync a directory, which is accepted. The error is
  // saved before close() can change errno.
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  ::close(fd);
  if (!synced) fail_file(dir, "cannot be synced: " + system_reason(error));
}

void copy_attributes(int fd, const struct stat& like, const std::string& path) {
  // Not owning the file is no failure: the caller's own owner then stands.
  // The bits come after, as a change of owner clears set-id bits.
  if (::fchown(fd, like.st_uid, like.st_gid) != 0) {
    // An owner of -1 leaves the owner alone, so the group can still be taken over where the full
    // change is not allowed; a failure here is accepted as well.
    [[maybe_unused]] const int group_only = ::fchown(fd, static_cast<uid_t>(-1), like.st_gid);
  }
  if (::fchmod(fd, like.st_mode & 07777) != 0) fail_write(path, errno);
}

ReplacementFile::ReplacementFile(const std::string& target)
    : target_(target), path_(target + ".XXXXXX") {
  if (target.empty()) fail_file(target, "no such file");
  // mkostemp fills in the X's in path_ itself. The name lies in the target's own directory because
  // rename() cannot cross file systems.
  fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
  if (fd_ < 0) fail_write(target, errno);
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!renamed_) ::unlink(path_.c_str());
}

void ReplacementFile::write(std::span<const uint8_t> bytes) {
  write_all(fd_, bytes.data(), bytes.size(), target_);
}

void ReplacementFile::write(std::string_view bytes) {
  write_all(fd_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), target_);
}

void ReplacementFile::set_mode(mode_t mode) {
  if (::fchmod(fd_, mode) != 0) fail_write(target_, errno);
}

void ReplacementFile::take_attributes(const struct stat& like) {
  copy_attributes(fd_, like, target_);
}

// An existing regular file passes on its owner and mode. Otherwise the usual creation mode is set,
// as mkostemp makes files that only their owner can read.
void ReplacementFile::take_target_attributes() {
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    take_attributes(st);
  } else {
    set_mode(creation_mode());
  }
}

void ReplacementFile::finish() {
  if (::fsync(fd_) != 0) fail_write(target_, errno);
  const int fd = fd_;
  // Cleared before close(), so that the destructor does not close the descriptor again if the call
  // below throws.
  fd_ = -1;
  if (::close(fd) != 0) fail_write(target_, errno);
}

void ReplacementFile::rename_onto_target() {
  if (::rename(path_.c_str(), target_.c_str()) != 0) {
    fail_file(target_, "cannot be replaced: " + write_reason(errno));
  }
  // From here on the temporary name is gone, and the destructor must not unlink it.
  renamed_ = true;
}

// The data is synced before the rename, or a crash could leave the new name on an incomplete file;
// syncing the directory then makes the rename itself last.
void ReplacementFile::commit() {
  finish();
  rename_onto_target();
  sync_directory(directory_of(target_));
}

// Moves a finished file onto `to`; both must be on one file system. O_NOFOLLOW refuses a symbolic
// link as the source. If `like` is null the file keeps its own attributes, and a failure before
// the rename leaves both paths in place.
void install_file(const std::string& from, const std::string& to, const struct stat* like) {
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) fail_system(from, errno);
  try {
    if (like) copy_attributes(fd, *like, to);
    if (::fsync(fd) != 0) fail_write(to, errno);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    fail_file(to, "cannot be replaced: " + write_reason(errno));
  }
  sync_directory(directory_of(to));
}

void write_file_atomically(const std::string& path, std::string_view bytes, mode_t mode) {
  ReplacementFile file(path);
  // Set before the rename, so the target never appears with the temporary file's narrower mode.
  file.set_mode(mode);
  file.write(bytes);
  file.commit();
}

// Compares files, not names, so an input reached through a link or another spelling is caught too.
// If the output does not exist yet, there is nothing to overwrite.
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
  if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    fail_file(path, "is a directory");
  }
  ReplacementFile file(path);
  file.take_target_attributes();
  // If `produce` throws midway, the pieces written so far vanish with the temporary file and the
  // old target stays.
  produce([&](std::span<const uint8_t> bytes) { file.write(bytes); });
  file.commit();
}

}  // namespace zurin::cli
