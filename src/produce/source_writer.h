// Writes a model as a signature source (the format of source_parser.h) that
// builds back into the same signature file. Digests that a source gives as
// the MD5 of a text (trusted subjects, version digests) are written as the
// digests themselves (trusted-subject-md5, version-digest-md5), and version
// keys without their trailing zero bytes. A name is written quoted when its
// bare form would not read back as it is (source_text.h).
//
// One model has no exact source: a name that fills its field with no
// terminator, which no line can give. source_limits() lists such names; the
// writer still writes them as they are, and the build refuses them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "produce/model_checks.h"
#include "produce/signature_model.h"

namespace zurin::produce {

std::string write_source(const SignatureModel& model);

// One row's line, without its newline, as write_source writes it: the
// directive of its record (kRecords), then its fields. Digests of texts
// (version digests, trusted subjects) are written as the digests.
std::string source_line(uint16_t type, const NamedRow& row);
std::string source_line(const AppRow& row);
std::string source_line(uint16_t type, const DigestRow& row);
std::string source_line(const KeyRow& row);
std::string source_line(const RuleRow& row);
// A trusted subject by its text ("trusted-subject VENDOR TEXT") when a line
// can give it whole, else by its digest.
std::string trusted_subject_line(uint32_t vendor, std::string_view subject);

// Why no source line gives `text` in a field of `width` bytes with its
// terminator ("fills its field with no terminator", "holds a NUL byte");
// empty if one does.
std::string unwritable(std::string_view text, std::size_t width);

// The rows whose name no source line gives: those that unwritable() names.
std::vector<Finding> source_limits(const SignatureModel& model);

}  // namespace zurin::produce
