// zurin patch SIG DELTA OUT: writes SIG patched by DELTA to OUT.
#include <zurin.h>

#include <sys/stat.h>

#include <cerrno>
#include <iostream>
#include <memory>

#include "commands.h"
#include "failure.h"
#include "output.h"
#include "output_file.h"
#include "patching.h"
#include "system_reason.h"

namespace zurin::cli {
namespace {

struct Options {
  std::string sig, delta, out;
};

// The library writes the result beside OUT, under a temporary name that is
// renamed onto OUT only once the whole result is on the disk: a failure
// leaves an existing OUT as it was.
int run(const Options& o) {
  refuse_output_over_inputs(o.out, {o.sig, o.delta});
  const uint32_t from = require_patchable_signature(o.sig);
  require_delta_for(o.delta, from, o.sig);
  struct stat target {};
  if (::stat(o.out.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    fail_file(o.out, "is a directory");
  }
  ReplacementFile out(o.out);
  errno = 0;
  const int r = zurin_sig_patch(o.sig.c_str(), o.delta.c_str(), out.path().c_str());
  // After RESULT_IO_ERROR errno is the failed call's (zurin.h).
  const int error = errno;
  switch (r) {
    case RESULT_OK: break;
    case RESULT_INVALID_ARGUMENT: fail_usage("OUT '" + o.out + "' is one of the input files");
    case RESULT_IO_ERROR:
      if (error == ENOSPC || error == EFBIG || error == EDQUOT || error == EIO) {
        fail_file(o.out, "cannot be written: " + system_reason(error), error);
      }
      fail_file(o.out, "cannot be written");
    default:
      fail_file(o.delta, std::string("cannot be applied to ") + o.sig + " (" +
                             zurin_result_description(r) + ")");
  }
  out.take_target_attributes();
  out.commit();
  warn_unless_valid_signature(o.out);
  std::cout << "patched " << printable(o.sig) << " (" << version_text(from) << ") with "
            << printable(o.delta) << " into " << printable(o.out) << '\n';
  return kExitOk;
}

}  // namespace

void add_patch(CommandSet& commands) {
  auto o = std::make_shared<Options>();
  CLI::App& cmd = commands.add("patch", "Write a signature file patched by a delta file to OUT",
                               [o] { return run(*o); });
  cmd.add_option("SIG", o->sig, "Signature file, only read")->required();
  cmd.add_option("DELTA", o->delta, "Delta file made for SIG's version")->required();
  cmd.add_option("OUT", o->out, "The patched signature file (created or replaced)")->required();
}

}  // namespace zurin::cli
