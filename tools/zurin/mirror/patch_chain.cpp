#include "mirror/patch_chain.h"

#include <unistd.h>
#include <zurin.h>

#include <cerrno>
#include <optional>

#include "checked_input.h"
#include "failure.h"
#include "mirror/sha256.h"
#include "mirror/signature_header.h"
#include "system_reason.h"
#include "toolkit/display_text.h"

namespace zurin::mirror {

std::string apply_chain(const std::string& base, const std::vector<ChainStep>& steps,
                        StagingFolder& staging, const std::string& sha256,
                        const std::string& version) {
  std::string input = base;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string out = staging.file("step-" + std::to_string(i) + ".zrnl");
    // The base is checked here, from the two headers: the library would
    // refuse a delta for another base too, but says so on stdout, which
    // belongs to --json. Its other faults are the library's to find.
    const std::optional<uint32_t> base_of_delta =
        delta_base_version(cli::read_file_start(steps[i].delta, kSignatureProbeSize));
    const std::optional<uint32_t> have =
        signature_version(cli::read_file_start(input, kSignatureProbeSize));
    if (!base_of_delta || !have || *base_of_delta != *have) {
      if (input != base) ::unlink(input.c_str());
      cli::fail_refused(steps[i].name + ": " +
                        (base_of_delta ? "a delta made for version " + version_text(*base_of_delta)
                                       : std::string("not a delta file")) +
                        ", not for the file it would patch");
    }
    errno = 0;
    const int rc = zurin_sig_patch(input.c_str(), steps[i].delta.c_str(), out.c_str());
    const int error = errno;  // the failed call's after RESULT_IO_ERROR (zurin.h)
    if (input != base) ::unlink(input.c_str());
    if (rc == RESULT_OK) {
      input = out;
      continue;
    }
    ::unlink(out.c_str());
    if (rc == RESULT_IO_ERROR) {
      cli::fail_file(out,
                     "cannot be written: " +
                         (error != 0 ? cli::system_reason(error) : std::string("an I/O error")),
                     error);
    }
    cli::fail_refused(steps[i].name + ": patching failed (" + zurin_result_description(rc) + ")");
  }
  if (sha256_file_hex(input) != sha256) {
    if (input != base) ::unlink(input.c_str());
    cli::fail_refused("the patched file's SHA-256 is not the one the index gives for " + version);
  }
  return input;
}

}  // namespace zurin::mirror
