/*
 * Takes an exclusive flock on a lock file and keeps it for as long as the object's descriptor
 * stays open. The constructor tries without blocking and sleeps between tries, so that it can
 * measure its wait against the timeout. Once it has the lock it writes its pid into the file,
 * which is what a waiting process reads to name the holder.
 */
#include "mirror/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "failure.h"
#include "output_file.h"
#include "system_reason.h"

namespace zurin::mirror {
namespace {

// Reads from offset 0 without moving the file position. The last byte of the buffer stays zero, so
// strtol finds an end: "4711\n" gives 4711, and an empty or unreadable file gives 0.
long holder_pid(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  return std::strtol(text, nullptr, 10);
}

std::string seconds_text(double s) {
  return std::to_string(static_cast<long long>(s + 0.5)) + " s";
}

}  // namespace

FileLock::FileLock(const std::string& path, const std::string& what, double timeout_s,
                   const std::function<void(long pid)>& waiting) {
  // O_CLOEXEC keeps a program started later from inheriting the descriptor, and with it the lock.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) {
    // The lock file is this program's own business: the folder is what the
    // user can mend.
    cli::fail_file(cli::directory_of(path), "cannot be written: " + cli::system_reason(errno),
                   errno);
  }
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  bool told = false;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) {
      ::close(fd_);
      cli::fail_file(what, "cannot be locked: " + cli::system_reason(error));
    }
    const long pid = holder_pid(fd_);
    if (!told && waiting) waiting(pid);
    told = true;
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    // Tested after a failed try, so a timeout of 0 still gets one attempt at the lock.
    if (timeout_s >= 0 && waited >= timeout_s) {
      ::close(fd_);
      throw cli::Failure(cli::kExitFile, what + ": another process (pid " + std::to_string(pid) +
                                             ") still holds it after " + seconds_text(waited) +
                                             " (--lock-timeout); it may be stuck");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Only the waiters' message depends on the pid: the lock holds without it.
  const std::string pid = std::to_string(::getpid()) + "\n";
  [[maybe_unused]] const bool recorded =
      ::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, pid.data(), pid.size(), 0) >= 0;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zurin::mirror
