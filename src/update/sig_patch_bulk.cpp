// Bulk patching: a list of deltas applied in turn, each result replacing the
// signature file in place.
//
// Every step writes "<delta_dir>/_delta_tmp" ("\" on Windows), checks it as
// the next step would check an old file, syncs it to disk, and replaces the
// signature file with it in one step, durably (platform::replace_file). At every moment
// a signature file exists, holding either its state before the step or the
// checked result, and a crash leaves one of the two.
#include <cstring>

#include "common/platform.h"
#include "update/sig_patch.h"
#include "zurin.h"

namespace zurin::update {
namespace {

// Composed paths live in buffers of this size: at most 259 characters and
// the NUL. A longer path is refused before any file is touched.
constexpr std::size_t kPathBufferSize = 260;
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
  out[dir_length] = platform::kPathSeparator;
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

}  // namespace
}  // namespace zurin::update

extern "C" {

ZURIN_API int ZURIN_CALL zurin_sig_patch_bulk(const char* sig_path, const char* delta_dir,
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
    if (zurin::platform::replace_file(temporary_path, sig_path) != RESULT_OK) {
      return RESULT_IO_ERROR;
    }
  }
  return RESULT_OK;
}

}  // extern "C"
