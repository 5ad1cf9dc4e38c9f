// Any bytes as a signature file for `zurin verify` and `zurin dump`: the
// structural walk, the reader and the checks never read outside the input
// and every finding has words. A file whose names a source can carry dumps
// to a source that parses cleanly and builds the tables back as they were.
#include <cstdint>

#include "produce/model_checks.h"
#include "produce/signature_reader.h"
#include "produce/signature_writer.h"
#include "produce/source_parser.h"
#include "produce/source_writer.h"

using namespace zurin::produce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ReadSignature read = read_signature({data, size});
  if (!read.scan.ok()) {
    if (describe_fault(read.scan).empty()) __builtin_trap();
    return 0;
  }
  for (const Finding& f : read.findings) {
    if (format_finding(f, "fuzz", OriginKind::file_offset).empty()) __builtin_trap();
  }
  for (const Finding& f : check_model(read.model)) {
    if (format_finding(f, "fuzz", OriginKind::file_offset).empty()) __builtin_trap();
  }
  if (!source_limits(read.model).empty()) return 0;
  const ParsedSource parsed = parse_source(write_source(read.model));
  if (!parsed.faults.empty()) __builtin_trap();
  if (write_signature(parsed.model) != write_signature(read.model)) __builtin_trap();
  return 0;
}
