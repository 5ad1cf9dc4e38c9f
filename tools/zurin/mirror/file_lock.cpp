#include "mirror/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "failure.h"
#include "output_file.h"
#include "system_reason.h"

namespace zurin::mirror {
namespace {

// The pid of the flock holder as /proc/locks lists it ("1: FLOCK ADVISORY
// WRITE PID MAJ:MIN:INODE ..."), matched by the file's inode; 0 when unknown.
long pid_from_proc_locks(int fd) {
  struct stat st {};
  std::ifstream locks("/proc/locks");
  if (::fstat(fd, &st) != 0 || !locks) return 0;
  const std::string inode = ":" + std::to_string(st.st_ino);
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, where;
    if (!(fields >> number >> kind >> mode >> access >> pid >> where)) continue;
    if (kind == "FLOCK" && where.size() > inode.size() && where.ends_with(inode)) {
      return std::strtol(pid.c_str(), nullptr, 10);
    }
  }
  return 0;
}

// The holder's pid: what a fetch or publish holding the lock wrote into it,
// else what the kernel lists; 0 when neither tells.
long holder_pid(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  const long written = n > 0 ? std::strtol(text, nullptr, 10) : 0;
  return written > 0 ? written : pid_from_proc_locks(fd);
}

// "another process (pid 123)", or without the pid when it is unknown.
std::string holder_text(long pid) {
  return pid > 0 ? "another process (pid " + std::to_string(pid) + ")" : "another process";
}

std::string seconds_text(double s) {
  return std::to_string(static_cast<long long>(s + 0.5)) + " s";
}

}  // namespace

FileLock::FileLock(const std::string& path, const std::string& what, double timeout_s,
                   const std::function<void(long pid)>& waiting) {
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
    if (timeout_s >= 0 && waited >= timeout_s) {
      ::close(fd_);
      throw cli::Failure(cli::kExitFile, what + ": " + holder_text(pid) + " still holds it after " +
                                             seconds_text(waited) +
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
