// Bulk patching: a list of deltas applied in turn, each result replacing the
// signature file in place.
//
// Every step writes "<delta_dir>/_delta_tmp", checks it as the next step would
// check an old file, syncs it to disk, and renames it onto the signature file
// in one step, then syncs the directory of the signature file. At every moment
// a signature file exists, holding either its state before the step or the
// checked result, and a crash leaves one of the two.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "update/sig_patch.h"
#include "zurin.h"

namespace zurin::update {
namespace {

// Composed paths live in buffers of this size: at most 259 characters and
// the NUL. A longer path is refused before any file is touched.
constexpr std::size_t kPathBufferSize = 260;
constexpr char kSeparator = '/';
constexpr char kTemporaryName[] = "_delta_tmp";

using PathBuffer = char[kPathBufferSize];

// `dir`, the separator, then `name`, joined as they stand (a `dir` that ends
// in a separator gives a doubled one). False, with `out` untouched, when the
// result would not fit.
bool compose_path(PathBuffer& out, const char* dir, const char* name) {
  const std::size_t dir_length = std::strlen(dir);
  const std::size_t name_length = std::strlen(name);
  if (dir_length + 1 + name_length >= kPathBufferSize) return false;
  std::memcpy(out, dir, dir_length);
  out[dir_length] = kSeparator;
  std::memcpy(out + dir_length + 1, name, name_length + 1);
  return true;
}

// The names of the list: NUL-terminated, back to back, closed by an empty one.
const char* next_name(const char* name) { return name + std::strlen(name) + 1; }

bool every_delta_path_fits(const char* dir, const char* names) {
  PathBuffer probe;
  for (const char* name = names; *name != '\0'; name = next_name(name)) {
    if (!compose_path(probe, dir, name)) return false;
  }
  return true;
}

// Makes a rename onto `path` durable by syncing the directory that holds it.
// The directory's path is cut from `path` in a buffer on the stack, so the
// sync never depends on memory being available; `path` has just been renamed
// onto, so it is shorter than PATH_MAX. A directory that cannot be opened for
// reading (permission to write and search it suffices for the rename) is left
// to the file system; a failing sync is an I/O error.
int sync_parent_directory(const char* path) {
  char dir[PATH_MAX];
  const char* slash = std::strrchr(path, kSeparator);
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

}  // namespace
}  // namespace zurin::update

extern "C" {

ZURIN_API int zurin_sig_patch_bulk(const char* sig_path, const char* delta_dir,
                                   const char* delta_names) {
  using namespace zurin::update;
  if (sig_path == nullptr || delta_dir == nullptr || delta_names == nullptr) {
    return RESULT_INVALID_ARGUMENT;
  }
  // An empty list touches nothing and composes nothing.
  if (*delta_names == '\0') return RESULT_OK;
  PathBuffer temporary_path;
  if (!compose_path(temporary_path, delta_dir, kTemporaryName)) return RESULT_INVALID_ARGUMENT;
  if (!every_delta_path_fits(delta_dir, delta_names)) return RESULT_INVALID_ARGUMENT;

  for (const char* name = delta_names; *name != '\0'; name = next_name(name)) {
    PathBuffer delta_path;
    compose_path(delta_path, delta_dir, name);  // fits: checked above
    // Every failure of the step, whatever its code, ends the run here with
    // the signature file as it was before this name.
    if (patch_signature_file(sig_path, delta_path, temporary_path, OutputKind::kBulkTemporary) !=
        RESULT_OK) {
      return RESULT_PATCH_FAILED;
    }
    if (std::rename(temporary_path, sig_path) != 0) return RESULT_IO_ERROR;
    if (sync_parent_directory(sig_path) != RESULT_OK) return RESULT_IO_ERROR;
  }
  return RESULT_OK;
}

}  // extern "C"
