// zurin update SIG DIR NAME...: patches SIG in place with the deltas
// DIR/NAME, in order, through the library's bulk patching, one name at a
// time so that a failure names the delta and says why. A SIG that is a
// symbolic link stays one: the library is given the link's target, which it
// replaces (its owner, group and mode kept).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "commands.h"
#include "database.h"
#include "failure.h"
#include "output.h"
#include "output_file.h"
#include "patching.h"
#include "produce/signature_scan.h"

namespace zurin::cli {
namespace {

struct Options {
  std::string sig, dir;
  std::vector<std::string> names;
};

// Why the library could not apply a delta whose header and checksum are
// sound: patched into a scratch file beside the deltas, is the result damaged
// or did the instructions not fit?
std::string why_not_applied(const std::string& sig, const std::string& delta,
                            const std::string& dir) {
  // Removed on every path, a thrown failure's included.
  struct Scratch {
    std::string path;
    ~Scratch() { std::remove(path.c_str()); }
  } scratch{dir + "/.zurin-update-XXXXXX"};
  const int fd = ::mkstemp(scratch.path.data());
  if (fd < 0) {
    scratch.path.clear();
    return "it could not be applied";
  }
  ::close(fd);
  const int r = zurin_sig_patch(sig.c_str(), delta.c_str(), scratch.path.c_str());
  std::string why =
      "its instructions do not fit " + sig + " (" + std::string(zurin_result_description(r)) + ")";
  if (r == RESULT_OK) {
    const produce::SignatureScan scan = scan_signature_file(scratch.path);
    why = "its result is not a valid signature file: " +
          (scan.ok() ? std::string("damaged") : produce::describe_fault(scan));
  }
  return why;
}

// The library leaves its temporary file after a failed step, and it may be
// as large as the database. Only a regular file of ours with no other link
// goes: something else planted at the name (which the library refused to
// write through) is left alone.
void remove_library_temporary(const std::string& dir) {
  const std::string path = dir + "/_delta_tmp";
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
      st.st_uid == ::geteuid()) {
    std::remove(path.c_str());
  }
}

int run(const Options& o) {
  for (const std::string& name : o.names) {
    if (name.empty() || name.find('/') != std::string::npos) {
      fail_usage("'" + name + "' is not a file name inside DIR");
    }
  }
  const std::string file = file_behind(o.sig);
  uint32_t version = require_patchable_signature(o.sig);
  std::size_t applied = 0;
  for (const std::string& name : o.names) {
    // The library joins DIR and NAME with one slash; messages show the path
    // without the doubled one a DIR given as "deltas/" would give.
    const std::string delta = (o.dir.ends_with('/') ? o.dir : o.dir + "/") + name;
    const auto stop = [&](const std::string& why) {
      throw Failure(kExitFile, delta + ": " + why + "; " + o.sig + " holds version " +
                                   version_text(version) + ", " + std::to_string(applied) + " of " +
                                   std::to_string(o.names.size()) + " deltas applied");
    };
    try {
      require_delta_for(delta, version, o.sig);
    } catch (const Failure& f) {
      stop(std::string(f.what()).substr(delta.size() + 2));
    }
    const std::string list = name + '\0';  // closed by the string's own NUL
    const int r = zurin_sig_patch_bulk(file.c_str(), o.dir.c_str(), list.c_str());
    if (r == RESULT_PATCH_FAILED) {
      remove_library_temporary(o.dir);
      stop(why_not_applied(o.sig, delta, o.dir));
    }
    if (r != RESULT_OK) {
      throw Failure(kExitFile, o.sig + ": cannot be replaced by the result of " + delta + " (" +
                                   zurin_result_description(r) + ")");
    }
    ++applied;
    const uint32_t before = version;
    const produce::SignatureScan scan = scan_signature_file(o.sig);
    version = scan.version;
    if (!scan.ok()) warn_unless_valid_signature(o.sig);
    std::cout << "applied " << printable(name) << ": " << version_text(before) << " -> "
              << version_text(version) << '\n';
  }
  return kExitOk;
}

}  // namespace

void add_update(CommandSet& commands) {
  auto o = std::make_shared<Options>();
  CLI::App& cmd =
      commands.add("update", "Patch a signature file in place with delta files, in order",
                   [o] { return run(*o); });
  cmd.add_option("SIG", o->sig, "Signature file, replaced after each delta")->required();
  cmd.add_option("DIR", o->dir, "Folder of the delta files; it also takes the temporary file")
      ->required();
  cmd.add_option("NAME", o->names, "Delta file names inside DIR, in the order they apply")
      ->required();
}

}  // namespace zurin::cli
