// The POSIX side of platform.h.
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/platform.h"
#include "zurin.h"

namespace zurin::platform {
namespace {

int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

bool is_same_file(const struct stat& output, const char* path) {
  struct stat other;
  return ::stat(path, &other) == 0 && other.st_dev == output.st_dev &&
         other.st_ino == output.st_ino;
}

int open_output(const char* path, OutputKind kind) {
  if (kind == OutputKind::kNewFile) {
    return ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  }
  // No O_TRUNC: what is at the path is looked at before it is emptied.
  return ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
}

// Makes a rename onto `path` durable by syncing the directory that holds it.
// The directory's path is cut from `path` in a buffer on the stack, so the
// sync never depends on memory being available; `path` has just been renamed
// onto, so it is shorter than PATH_MAX. A directory that cannot be opened for
// reading (permission to write and search it suffices for the rename) is left
// to the file system; a failing sync is an I/O error.
int sync_parent_directory(const char* path) {
  char dir[PATH_MAX];
  const char* slash = std::strrchr(path, kPathSeparator);
  if (slash == nullptr) {
    std::memcpy(dir, ".", 2);
  } else {
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (length >= sizeof dir) return RESULT_IO_ERROR;
    std::memcpy(dir, path, length);
    dir[length] = '\0';
  }
  const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return RESULT_OK;
  // EINVAL: a file system that cannot sync directories; nothing more to do.
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return synced ? RESULT_OK : RESULT_IO_ERROR;
}

constexpr std::uintptr_t kHugePageSize = std::uintptr_t{2} << 20;

constinit EngineLock g_engine_lock;

}  // namespace

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(descriptor(handle_));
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
  handle_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  ownership_ = {static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
  return true;
}

bool InputFile::read_exact(void* into, uint64_t length) {
  if (handle_ < 0 || length > size_ - position_) return false;
  auto* to = static_cast<unsigned char*>(into);
  uint64_t done = 0;
  while (done < length) {
    const ssize_t got = ::read(descriptor(handle_), to + done, length - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // a read error, or the file shrank meanwhile
    done += static_cast<uint64_t>(got);
  }
  position_ += length;
  return true;
}

OutputFile::~OutputFile() {
  if (handle_ >= 0) ::close(descriptor(handle_));
}

int OutputFile::open(const char* path, OutputKind kind, const char* sig_path,
                     const char* delta_path) {
  kind_ = kind;
  // An output that exists and is an input is refused before anything is
  // created or emptied. One that does not exist cannot be an input, so it is
  // created: when it shares an input's path, that input is missing (or is
  // now the empty new file) and reading it fails as a missing file does.
  struct stat existing;
  const bool existed = ::stat(path, &existing) == 0;
  if (existed && (is_same_file(existing, sig_path) || is_same_file(existing, delta_path))) {
    return RESULT_INVALID_ARGUMENT;
  }
  const int fd = open_output(path, kind);
  if (fd < 0) return RESULT_IO_ERROR;

  struct stat st;
  int result = RESULT_OK;
  if (::fstat(fd, &st) != 0) {
    result = RESULT_IO_ERROR;
  } else if (existed && (is_same_file(st, sig_path) || is_same_file(st, delta_path))) {
    // Replaced by an input between the two looks: still never emptied.
    result = RESULT_INVALID_ARGUMENT;
  } else if (kind == OutputKind::kBulkTemporary && (!S_ISREG(st.st_mode) || st.st_nlink != 1)) {
    result = RESULT_IO_ERROR;
  } else if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    // Only regular files are emptied; "wb" leaves a device such as /dev/null
    // as it is, and so does this.
    result = RESULT_IO_ERROR;
  } else if (kind == OutputKind::kBulkTemporary) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) result = RESULT_IO_ERROR;
  }
  if (result != RESULT_OK) {
    ::close(fd);
    return result;
  }
  handle_ = fd;
  return RESULT_OK;
}

int OutputFile::write(const unsigned char* bytes, uint32_t size, const FileOwnership& like) {
  const int fd = descriptor(handle_);
  if (kind_ == OutputKind::kBulkTemporary) {
    // Not owning the file is no failure: the caller's own then stands, as
    // it would for any file the caller creates. The bits come after, since
    // a change of owner clears set-user and set-group bits.
    if (::fchown(fd, like.owner, like.group) != 0) {
      [[maybe_unused]] const int group_only = ::fchown(fd, static_cast<uid_t>(-1), like.group);
    }
    if (::fchmod(fd, like.mode) != 0) return RESULT_IO_ERROR;
  }
  for (uint32_t done = 0; done < size;) {
    const ssize_t put = ::write(fd, bytes + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return RESULT_IO_ERROR;
    done += static_cast<uint32_t>(put);
  }
  return RESULT_OK;
}

int OutputFile::close() {
  if (handle_ < 0) return RESULT_IO_ERROR;
  const int fd = descriptor(handle_);
  handle_ = -1;
  bool ok = kind_ != OutputKind::kBulkTemporary || ::fsync(fd) == 0;
  // A failing close may report a write that failed late (NFS).
  ok = ::close(fd) == 0 && ok;
  return ok ? RESULT_OK : RESULT_IO_ERROR;
}

int replace_file(const char* temporary, const char* target) {
  if (std::rename(temporary, target) != 0) return RESULT_IO_ERROR;
  return sync_parent_directory(target);
}

void advise_huge_pages(void* block, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (begin + kHugePageSize - 1) & ~(kHugePageSize - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePageSize - 1);
  if (block == nullptr || last <= first) return;
  // A kernel without transparent huge pages answers EINVAL.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void EngineLock::lock() { mutex_.lock(); }
bool EngineLock::try_lock() { return mutex_.try_lock(); }
void EngineLock::unlock() { mutex_.unlock(); }

EngineLock& engine_lock() { return g_engine_lock; }

void process_attach() {}
void process_detach() {}

}  // namespace zurin::platform
