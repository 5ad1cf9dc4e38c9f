/*
 * Opens and reads files and standard input for the subcommands, with failures reported under the
 * path and a reason in words. Input fixes the byte count when it opens the file, and its reads
 * hand out that many bytes and no more, so the file helpers size a buffer from it and fill it with
 * one read. The reason is worked out only after an open has failed, by a separate stat, so it
 * describes the path as it is at that later moment.
 */
#include "checked_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "failure.h"
#include "system_reason.h"

namespace zurin::cli {
namespace {

std::string kind_reason(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  return "is not a regular file";
}

// Called after an open failed: stat() tells why without opening anything.
std::string reason_open_failed(const std::string& path) {
  // Both callers skip the open for an empty path, so it is answered here without relying on errno.
  if (path.empty()) return "no such file";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return system_reason(errno);
  if (!S_ISREG(st.st_mode)) return kind_reason(st.st_mode);
  // The path is a regular file that stat can see but the open did not accept, as when read
  // permission is missing.
  return "cannot be opened for reading";
}

}  // namespace

Input::Input(const std::string& path) : path_(path) {
  if (path.empty() || !file_.open(path.c_str())) fail_file(path, reason_open_failed(path));
  left_ = file_.size();
}

std::size_t Input::read(uint8_t* buffer, std::size_t capacity) {
  // The comparison is done before the cast, so left_ is narrowed only when it is below capacity
  // and therefore fits. With 10 bytes left and a capacity of 4, successive calls return 4, 4, 2
  // and 0.
  const std::size_t length = left_ < capacity ? static_cast<std::size_t>(left_) : capacity;
  if (length == 0) return 0;
  if (!file_.read_exact(buffer, length)) {
    fail_file(path_, "cannot be read (it shrank, or a read failed)");
  }
  left_ -= length;
  return length;
}

std::string why_unusable(const std::string& path) {
  zurin::platform::InputFile file;
  if (!path.empty() && file.open(path.c_str())) return "";
  return reason_open_failed(path);
}

std::vector<uint8_t> read_whole_file(const std::string& path) {
  Input file(path);
  std::vector<uint8_t> bytes(file.size());
  if (!bytes.empty()) file.read(bytes.data(), bytes.size());
  return bytes;
}

std::size_t read_stdin(uint8_t* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, capacity);
    if (got >= 0) return static_cast<std::size_t>(got);
    // EINTR means a signal arrived before any byte was read, so nothing is lost by trying again.
    if (errno != EINTR) {
      fail_file("-", "standard input cannot be read: " + system_reason(errno));
    }
  }
}

std::vector<uint8_t> read_whole_stdin() {
  std::vector<uint8_t> bytes;
  std::size_t used = 0;
  for (;;) {
    // Grows only when full, to 65536 bytes first, then 131072 and so on. This also keeps the
    // capacity passed below above 0; a read of 0 bytes would look like the end of the input.
    if (used == bytes.size()) bytes.resize(std::max<std::size_t>(2 * bytes.size(), 1 << 16));
    const std::size_t got = read_stdin(bytes.data() + used, bytes.size() - used);
    if (got == 0) break;
    used += got;
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace zurin::cli

namespace zurin::cli {

std::string read_file_start(const std::string& path, std::size_t size) {
  Input file(path);
  std::string bytes(static_cast<std::size_t>(std::min<uint64_t>(file.size(), size)), '\0');
  if (!bytes.empty()) file.read(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return bytes;
}

std::string read_whole_file_string(const std::string& path) {
  Input file(path);
  std::string bytes(file.size(), '\0');
  if (!bytes.empty()) file.read(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return bytes;
}

bool path_exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow a link, so a link whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace zurin::cli
