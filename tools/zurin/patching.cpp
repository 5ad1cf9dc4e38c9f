/*
 * Checks the inputs and the result of a patch, so that a failure names the file at fault. The
 * version word returned for the signature file is what require_delta_for compares with the delta's
 * base version. Faults in the inputs throw, while a bad result only draws a warning.
 */
#include "patching.h"
#include "diagnostics.h"

#include <iostream>

#include "checked_input.h"
#include "database.h"
#include "failure.h"
#include "output.h"
#include "produce/signature_scan.h"

namespace zurin::cli {

uint32_t require_patchable_signature(const std::string& sig) {
  return require_patchable_signature(sig, read_whole_file(sig));
}

uint32_t require_patchable_signature(const std::string& sig, std::span<const uint8_t> bytes) {
  const produce::SignatureScan scan =
      produce::scan_signature(bytes, produce::RecordList::count_only);
  if (!scan.ok()) fail_file(sig, produce::describe_fault(scan));
  // A scan can be ok and still fail here: patching checks a checksum over the whole file,
  // including bytes after the end record.
  if (!scan.patchable()) {
    fail_file(sig, "cannot be patched: " + std::to_string(scan.bytes_after_end()) +
                       " bytes after the end record fail the whole-file checksum (stored " +
                       hex32(scan.stored_checksum) + ", computed " +
                       hex32(scan.whole_file_checksum) + ")");
  }
  return scan.version;
}

uint32_t require_delta_for(const std::string& delta, uint32_t sig_version, const std::string& sig) {
  const produce::DeltaScan scan = produce::scan_delta(read_whole_file(delta));
  if (!scan.ok()) fail_file(delta, produce::describe_fault(scan));
  if (scan.base_version != sig_version) {
    fail_file(delta, "a delta made for version " + version_text(scan.base_version) + " while " +
                         sig + " is " + version_text(sig_version));
  }
  // This is the version the delta leads to, not its base, so it can serve as `sig_version` for a
  // delta that follows.
  return scan.version;
}

bool warn_unless_valid_signature(const std::string& path) {
  const produce::SignatureScan scan = scan_signature_file(path);
  if (scan.ok()) return true;
  warn(printable(path) +
       ": the patched result is not a valid signature file: " + produce::describe_fault(scan));
  return false;
}

}  // namespace zurin::cli
