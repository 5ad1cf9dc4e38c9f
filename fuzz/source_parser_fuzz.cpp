// Any bytes as a signature source. Whatever the text, the parser returns
// faults or a model, the checks run on it, and a model without faults
// survives the round trip: written, read back, written as a source and
// parsed again, it gives the same file byte for byte.
#include <cstdint>
#include <string_view>

#include "produce/model_checks.h"
#include "produce/signature_reader.h"
#include "produce/signature_writer.h"
#include "produce/source_parser.h"
#include "produce/source_writer.h"

using namespace zurin::produce;
using zurin::Bytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 16) return -1;
  const ParsedSource parsed = parse_source({reinterpret_cast<const char*>(data), size});
  for (const SourceFault& f : parsed.faults) {
    if (f.reason.empty()) __builtin_trap();
  }
  for (const Finding& f : check_model(parsed.model)) {
    if (format_finding(f, "fuzz", OriginKind::source_line).empty()) __builtin_trap();
  }
  if (!parsed.faults.empty()) return 0;

  const Bytes file = write_signature(parsed.model);
  const ReadSignature read = read_signature(file);
  if (!read.scan.ok() || !read.findings.empty()) __builtin_trap();
  if (!source_limits(read.model).empty()) __builtin_trap();  // a parsed name is always writable
  const ParsedSource again = parse_source(write_source(read.model));
  if (!again.faults.empty() || write_signature(again.model) != file) __builtin_trap();
  return 0;
}
