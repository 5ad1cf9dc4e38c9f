/*
 * Opens a regular file, records its size, mode and ownership, then reads it front to back in exact
 * lengths.
 */
#include "common/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zurin {

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool InputFile::open(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  // Members are set only after the last check, so a failed open leaves the object as it was.
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  mode_ = st.st_mode & 07777;
  owner_ = st.st_uid;
  group_ = st.st_gid;
  return true;
}

bool InputFile::read_exact(void* into, uint64_t length) {
  // Comparing with the bytes left, rather than adding length to position_, keeps a huge length
  // from wrapping round.
  if (fd_ < 0 || length > size_ - position_) return false;
  auto* to = static_cast<unsigned char*>(into);
  uint64_t done = 0;
  while (done < length) {
    const ssize_t got = ::read(fd_, to + done, length - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // a read error, or the file shrank meanwhile
    done += static_cast<uint64_t>(got);
  }
  position_ += length;
  return true;
}

}  // namespace zurin
