// Reads a signature file back into a model: the first stage is the loader's
// walk (signature_scan.h); when that passes, each table is taken from the
// last record of its type, as the loader keeps it, with every row's origin
// the byte offset of its entry. The group-membership record is read entry by
// entry to its end, not only as far as the group count, so that the checks
// see entries that lookups never reach.
//
// What the records hold that no model row can show is reported as findings
// of the file: a record type that occurs again (the loader keeps the later),
// bytes after the last whole entry, a group entry cut by the record's end, a
// trusted-vendor version record shorter than its version word, and bytes
// after the end record (which the loader ignores but patching's whole-file
// checksum does not).
#pragma once

#include <span>
#include <vector>

#include "produce/model_checks.h"
#include "produce/signature_model.h"
#include "produce/signature_scan.h"

namespace zurin::produce {

struct ReadSignature {
  SignatureScan scan;
  SignatureModel model;           // filled only when scan.ok()
  std::vector<Finding> findings;  // in file order
};

ReadSignature read_signature(std::span<const uint8_t> file);

}  // namespace zurin::produce
