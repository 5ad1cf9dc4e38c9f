/*
 * Serves positioned reads of exact length, from memory by a plain copy or from a descriptor with
 * pread, so reads leave no position behind. FileSource::open() must return an empty string before
 * read_at() is used.
 */
#include "inspect/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "inspect/pe_fault.h"

namespace zurin::inspect {

void MemorySource::read_at(uint64_t offset, std::span<uint8_t> into) {
  std::memcpy(into.data(), bytes_.data() + offset, into.size());
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::string FileSource::open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) {
    if (errno == ENOENT) return "no such file";
    if (errno == EACCES) return "permission denied";
    return std::strerror(errno);
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  // The type check above leaves only regular files here, so non-blocking mode is dropped while the
  // other status flags are kept.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::strerror(errno);
  size_ = static_cast<uint64_t>(st.st_size);
  return "";
}

void FileSource::read_at(uint64_t offset, std::span<uint8_t> into) {
  std::size_t done = 0;
  // pread may return fewer bytes than asked, so each pass resumes after the bytes already read; an
  // empty span makes no call.
  while (done < into.size()) {
    const ssize_t got =
        ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw ReadError(std::string("cannot be read: ") + std::strerror(errno));
    if (got == 0) throw ReadError("cannot be read: it shrank while it was read");
    done += static_cast<std::size_t>(got);
  }
}

}  // namespace zurin::inspect
