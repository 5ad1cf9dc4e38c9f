#include "update/patch_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zurin.h"

namespace zurin::update {
namespace {

bool is_same_file(const struct stat& output, const char* path) {
  struct stat other;
  return ::stat(path, &other) == 0 && other.st_dev == output.st_dev &&
         other.st_ino == output.st_ino;
}

int open_descriptor(const char* path, OutputKind kind) {
  if (kind == OutputKind::kNewFile) {
    return ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  }
  // No O_TRUNC: what is at the path is looked at before it is emptied.
  return ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
}

}  // namespace

PatchOutput::~PatchOutput() {
  if (file_ != nullptr) std::fclose(file_);
}

int PatchOutput::open(const char* path, OutputKind kind, const char* sig_path,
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
  const int fd = open_descriptor(path, kind);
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
  } else if ((file_ = ::fdopen(fd, "wb")) == nullptr) {
    result = RESULT_IO_ERROR;
  }
  if (result != RESULT_OK) ::close(fd);
  return result;
}

int PatchOutput::write(const unsigned char* bytes, uint32_t size, const FileOwnership& like) {
  if (kind_ == OutputKind::kBulkTemporary) {
    const int fd = ::fileno(file_);
    // Not owning the file is no failure: the caller's own then stands, as
    // it would for any file the caller creates. The bits come after, since
    // a change of owner clears set-user and set-group bits.
    if (::fchown(fd, like.owner, like.group) != 0) {
      [[maybe_unused]] const int group_only = ::fchown(fd, static_cast<uid_t>(-1), like.group);
    }
    if (::fchmod(fd, like.mode) != 0) return RESULT_IO_ERROR;
  }
  return std::fwrite(bytes, 1, size, file_) == size ? RESULT_OK : RESULT_IO_ERROR;
}

int PatchOutput::close() {
  if (file_ == nullptr) return RESULT_IO_ERROR;
  std::FILE* file = file_;
  file_ = nullptr;
  bool ok = true;
  if (kind_ == OutputKind::kBulkTemporary) {
    ok = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
  }
  // fclose flushes what is buffered; its failure is a failed write too.
  ok = std::fclose(file) == 0 && ok;
  return ok ? RESULT_OK : RESULT_IO_ERROR;
}

}  // namespace zurin::update
