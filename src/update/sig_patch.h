// Single patching, shared by zurin_sig_patch and each step of a bulk run.
#pragma once

#include "common/platform.h"

namespace zurin::update {

using platform::OutputKind;

// Applies the delta at `delta_path` to the signature file at `sig_path` and
// writes the result to `out_path`, in this order, which decides the result
// when several things are wrong at once:
//
//   1. a null path                                  RESULT_INVALID_ARGUMENT
//   2. out_path exists and is an input (nothing
//      created or emptied)                          RESULT_INVALID_ARGUMENT
//      out_path cannot be opened and emptied        RESULT_IO_ERROR
//   3. the signature file cannot be read, or is empty   RESULT_IO_ERROR
//   4. it is not a valid "ZRNL" image               RESULT_BAD_FORMAT
//   5. the delta file cannot be read, or is empty   RESULT_IO_ERROR
//   6. it is not a valid "ZRND" image               RESULT_BAD_FORMAT
//   7. its base version is not the file's version   RESULT_BAD_FORMAT,
//      with the one message on standard output
//   8. the delta cannot be applied                  RESULT_BAD_FORMAT
//      (bulk temporary only) the result is not a valid "ZRNL" image
//   9. the result cannot be written, flushed (or synced)  RESULT_IO_ERROR
//
// After a failure past step 2 the output exists, empty or partly written.
int patch_signature_file(const char* sig_path, const char* delta_path, const char* out_path,
                         OutputKind kind);

}  // namespace zurin::update
