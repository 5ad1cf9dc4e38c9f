// Writes a model as a signature file: the header with the model's version,
// one record per table that has rows, in ascending record type (10 to 26),
// the end record, and the checksum. The application-digest table is written
// ascending by digest (equal digests keep their order), as lookups need; every
// other table in the model's order. The same model always gives the same bytes.
#pragma once

#include "produce/signature_model.h"
#include "toolkit/bytes.h"

namespace zurin::produce {

Bytes write_signature(const SignatureModel& model);

}  // namespace zurin::produce
