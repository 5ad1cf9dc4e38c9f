#include "mirror/patch_chain.h"

#include <unistd.h>
#include <zurin.h>

#include <cerrno>
#include <optional>

#include "checked_input.h"
#include "failure.h"
#include "mirror/sha256.h"
#include "mirror/signature_header.h"
#include "produce/signature_scan.h"
#include "system_reason.h"
#include "toolkit/display_text.h"

namespace zurin::mirror {

std::string apply_chain(const std::string& base, const std::vector<ChainStep>& steps,
                        StagingFolder& staging, const std::string& sha256,
                        const std::string& version) {
  std::string input = base;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string out = staging.file("step-" + std::to_string(i) + ".zrnl");
    // The base is checked here: the library would refuse a delta for
    // another base too, but says so on stdout, which belongs to --json.
    const produce::DeltaScan delta = produce::scan_delta(cli::read_whole_file(steps[i].delta));
    const std::optional<uint32_t> have = signature_version(cli::read_whole_file_string(input));
    if (!delta.ok() || !have || delta.base_version != *have) {
      if (input != base) ::unlink(input.c_str());
      cli::fail_refused(steps[i].name + ": " +
                        (delta.ok() ? "a delta made for version " + version_text(delta.base_version)
                                    : produce::describe_fault(delta)) +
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
