// An exclusive advisory lock on a lock file, held until destruction or the
// death of the process, whatever way it dies. The holder writes its pid into
// the file, so that one who waits can say whom it waits for.
#pragma once

#include <functional>
#include <string>

namespace zurin::mirror {

class FileLock {
 public:
  // Takes the lock on `path`, waiting for another holder at most
  // `timeout_s` seconds (below 0: as long as it takes); `waiting` is called
  // once, with the holder's pid (0 when unknown), if one is found. Failures
  // name `what` (the file or folder the lock guards): the lock file cannot
  // be made (exit status 3, the folder named), or the wait timed out (3,
  // naming the pid).
  FileLock(const std::string& path, const std::string& what, double timeout_s,
           const std::function<void(long pid)>& waiting = {});
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace zurin::mirror
