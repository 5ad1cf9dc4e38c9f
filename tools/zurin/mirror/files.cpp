/*
 * Reads whole files, writes them durably and locks through a lock file, with system errors turned
 * into exceptions that name the path. The atomic write goes through a temporary file in the
 * target's directory, since a rename replaces a file in one step within one file system. File
 * contents are synced before the rename and the directory after it, so the new name does not reach
 * the disk ahead of its data. Errors travel through errno, so nothing may disturb it between a
 * failed call and throw_errno.
 */
#include "mirror/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mirror/errors.h"

namespace zurin::mirror {
namespace {

// Closes a descriptor on every path.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// One write may take fewer bytes than asked, so the view shrinks by what was taken until it is
// empty. An interrupted call is repeated with the same bytes.
void write_all(int fd, std::string_view data, const std::string& what) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(what);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void throw_errno(const std::string& what) { throw Failure(what + ": " + std::strerror(errno)); }

std::string read_file(const std::string& path) {
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) throw_errno(path);
  struct stat st;
  if (::fstat(f.fd, &st) != 0) throw_errno(path);
  // The type is checked on the open descriptor, so it holds for the very file that is read below,
  // even if the path is replaced meanwhile.
  if (!S_ISREG(st.st_mode)) throw Failure(path + ": not a regular file");
  std::string data;
  // The size is just a hint for the allocation: the loop reads to the end of the file, whatever
  // its length is by then.
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(path);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

int64_t file_size(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

// "a/b" gives "a", "b" gives "." and "/b" gives "/", so the result can be opened as a directory in
// each case.
std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void sync_file(const std::string& path) {
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0 || ::fsync(f.fd) != 0) throw_errno(path);
}

void sync_directory(const std::string& dir) {
  Fd f(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (f.fd < 0 || ::fsync(f.fd) != 0) throw_errno(dir);
}

// When the directory sync throws, the rename has already happened: `to` is then the new file,
// although an error is reported.
void rename_durably(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) throw_errno(to);
  sync_directory(directory_of(to));
}

void write_file_atomic(const std::string& path, std::string_view data, mode_t mode) {
  std::string tmp = directory_of(path) + "/." + base_name(path) + ".tmp";
  {
    // For "keys/x.pub" the temporary file is "keys/.x.pub.tmp". The inner block closes it before
    // the rename.
    Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (f.fd < 0) throw_errno(tmp);
    try {
      write_all(f.fd, data, tmp);
      if (::fsync(f.fd) != 0) throw_errno(tmp);
    } catch (...) {
      ::unlink(tmp.c_str());
      throw;
    }
  }
  try {
    rename_durably(tmp, path);
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
}

void write_private_file(const std::string& path, std::string_view data, bool overwrite) {
  // O_EXCL makes the existence check and the creation one step, and O_NOFOLLOW refuses a symbolic
  // link as the last part of the path.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (overwrite ? O_TRUNC : O_EXCL);
  Fd f(::open(path.c_str(), flags, 0600));
  if (f.fd < 0) throw_errno(path);
  // An existing file keeps its mode through O_TRUNC: narrow it first.
  if (::fchmod(f.fd, 0600) != 0) throw_errno(path);
  write_all(f.fd, data, path);
  if (::fsync(f.fd) != 0) throw_errno(path);
  sync_directory(directory_of(path));
}

FileLock::FileLock(const std::string& path, const std::function<void()>& waiting) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw_errno(path);
  // The first try does not block, which is how the code learns that there is another holder to
  // report before it settles into the blocking call below.
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
  if (errno != EWOULDBLOCK) {
    // close may change errno, so the reason for the failed lock is kept across it.
    int e = errno;
    ::close(fd_);
    errno = e;
    throw_errno(path);
  }
  if (waiting) waiting();
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int e = errno;
    ::close(fd_);
    errno = e;
    throw_errno(path);
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zurin::mirror
