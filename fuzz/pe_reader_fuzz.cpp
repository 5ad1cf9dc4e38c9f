// The reader of Windows executables on any bytes: it must end, read nothing
// outside the input, give at most one reason, and hash the whole input. Its
// seeds are the programs the build makes from tests/inspect/fixtures
// (scripts/fuzz.sh passes their folder).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ident/md5.h"
#include "inspect/pe_reader.h"
#include "inspect/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace zurin::inspect;
  MemorySource source({data, size});
  PeReader reader;
  const FileReport report = reader.read(source, {});
  uint8_t md5[16];
  zurin::ident::md5_digest(data, static_cast<uint32_t>(size), md5);
  if (!report.hashed || std::memcmp(md5, report.md5.data(), 16) != 0) std::abort();
  if (!report.fault.empty() && !report.executable) std::abort();
  if (report.pe && report.signatures.empty()) std::abort();
  if (report.version) {
    const VersionInputs in = kDefaultProfile.inputs(*report.version);
    // The strings go to the library as C strings: no NUL inside.
    for (const std::string* s : {&in.product, &in.company, &in.file_name, &in.file_version}) {
      if (s->find('\0') != std::string::npos) std::abort();
    }
  }
  return 0;
}
