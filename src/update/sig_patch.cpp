#include "update/sig_patch.h"

#include <cerrno>
#include <cstdio>

#include "common/byte_order.h"
#include "sigdb/format.h"
#include "update/delta_reconstruct.h"
#include "update/file_image.h"
#include "zurin.h"

namespace zurin::update {
namespace {

constexpr char kVersionMismatchMessage[] = "patch version not match the base version\n";

int reconstruct_and_write(const char* sig_path, const char* delta_path, OutputKind kind,
                          platform::OutputFile& output) {
  FileImage sig;
  if (const int r = read_file_image(sig_path, &sig); r != RESULT_OK) return r;
  if (!is_valid_image(sig.bytes.get(), sig.size, sigdb::kSignatureMagic)) {
    return RESULT_BAD_FORMAT;
  }

  // The delta is opened only once the signature file has passed.
  FileImage delta;
  if (const int r = read_file_image(delta_path, &delta); r != RESULT_OK) return r;
  if (!is_valid_image(delta.bytes.get(), delta.size, sigdb::kDeltaMagic)) {
    return RESULT_BAD_FORMAT;
  }

  const uint32_t base_version = load_u32(delta.bytes.get() + sigdb::kHeaderBaseVersionOffset);
  const uint32_t sig_version = load_u32(sig.bytes.get() + sigdb::kHeaderVersionOffset);
  if (base_version != sig_version) {
    std::printf("%s", kVersionMismatchMessage);
    std::fflush(stdout);
    return RESULT_BAD_FORMAT;
  }

  const std::optional<Reconstruction> result =
      delta_reconstruct(delta.bytes.get() + sigdb::kHeaderSize,
                        delta.size - uint32_t{sigdb::kHeaderSize}, sig.bytes.get(), sig.size);
  if (!result) return RESULT_BAD_FORMAT;

  // A bulk step's result replaces the signature file, so it must be one that
  // the next step (or zurin_init) would accept; an empty or damaged result
  // would lose the database.
  if (kind == OutputKind::kBulkTemporary &&
      !is_valid_image(result->bytes.get(), result->size, sigdb::kSignatureMagic)) {
    return RESULT_BAD_FORMAT;
  }
  return output.write(result->bytes.get(), result->size, sig.ownership);
}

}  // namespace

int patch_signature_file(const char* sig_path, const char* delta_path, const char* out_path,
                         OutputKind kind) {
  if (sig_path == nullptr || delta_path == nullptr || out_path == nullptr) {
    return RESULT_INVALID_ARGUMENT;
  }
  platform::OutputFile output;
  if (const int r = output.open(out_path, kind, sig_path, delta_path); r != RESULT_OK) return r;

  // The inputs and the result are released inside; the output is closed here
  // on every path, and a failure to close turns success into an I/O error.
  // errno is the failed call's when this returns RESULT_IO_ERROR (zurin.h):
  // closing after a failed write must not replace it.
  const int result = reconstruct_and_write(sig_path, delta_path, kind, output);
  const int failed_call = errno;
  const int closed = output.close();
  if (result != RESULT_OK) {
    errno = failed_call;
    return result;
  }
  return closed;
}

}  // namespace zurin::update

extern "C" {

ZURIN_API int ZURIN_CALL zurin_sig_patch(const char* sig_path, const char* delta_path,
                                         const char* out_path) {
  return zurin::update::patch_signature_file(sig_path, delta_path, out_path,
                                             zurin::update::OutputKind::kNewFile);
}

}  // extern "C"
