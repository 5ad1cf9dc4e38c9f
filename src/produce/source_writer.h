// Writes a model as a signature source (the format of source_parser.h) that
// builds back into the same signature file. Digests that a source gives as
// the MD5 of a text (trusted subjects, version digests) are written as the
// digests themselves (trusted-subject-md5, version-digest-md5), and version
// keys without their trailing zero bytes.
//
// Some models have no exact source: a name that is empty, starts or ends with
// whitespace, holds a line break or a comment ("#" after whitespace), or
// fills its field with no terminator. source_limits() lists them; the writer
// still writes such names as they are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "produce/model_checks.h"
#include "produce/signature_model.h"

namespace zurin::produce {

std::string write_source(const SignatureModel& model);

// Why `text` would not come back from a source line as it is, in a field of
// `width` bytes with its terminator ("is empty", "starts or ends with
// whitespace", ...); empty if it would.
std::string unwritable(std::string_view text, std::size_t width);

// The rows whose text the source format cannot carry as it stands.
std::vector<Finding> source_limits(const SignatureModel& model);

}  // namespace zurin::produce
