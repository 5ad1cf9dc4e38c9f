// Whole-file reads and the durable, atomic writes that publishing and
// fetching rely on: a file is written under a temporary name in its own
// directory, synced, renamed over its final name, and the directory synced,
// so that a reader sees the old file or the new one, never a part.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zurin::mirror {

// Throws Failure naming the path.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// Size of a regular file, or -1 when there is none.
int64_t file_size(const std::string& path);

// Replaces `path` with `data` atomically (temporary in the same directory,
// fsync, rename, fsync of the directory). Mode applies to the new file.
void write_file_atomic(const std::string& path, std::string_view data, mode_t mode = 0644);
// Creates `path` with mode 0600 and the data; fails if it exists unless
// `overwrite`. For secret keys: the file is never readable by others, not
// even for a moment.
void write_private_file(const std::string& path, std::string_view data, bool overwrite);

// fsync of a file and of a directory.
void sync_file(const std::string& path);
void sync_directory(const std::string& dir);

// Renames `from` onto `to` (same file system), then syncs `to`'s directory.
void rename_durably(const std::string& from, const std::string& to);

std::string directory_of(const std::string& path);
std::string base_name(const std::string& path);

// "PATH: what the system said", from errno.
[[noreturn]] void throw_errno(const std::string& what);

// An exclusive advisory lock on a lock file, held until destruction (or the
// death of the process, whatever way it dies).
class FileLock {
 public:
  // Waits for the lock; `waiting` is called once if another holder is found.
  FileLock(const std::string& path, const std::function<void()>& waiting = {});
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace zurin::mirror
