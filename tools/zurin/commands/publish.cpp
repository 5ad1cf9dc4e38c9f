// zurin publish --key SECRET MIRROR [NEW.zrnl]: a new version on a mirror,
// or its index signed again.
#include <memory>

#include "commands.h"
#include "failure.h"
#include "mirror/duration.h"
#include "mirror/publisher.h"

namespace zurin::cli {
namespace {

// A DURATION option's seconds; a usage error when malformed.
int64_t duration_of(const std::string& option, const std::string& text) {
  const std::optional<int64_t> s = mirror::parse_duration(text);
  // The dereference below relies on fail_usage not returning.
  if (!s) fail_usage(option + " '" + text + "' is not a duration (a number with s, m, h or d)");
  return *s;
}

}  // namespace

void add_publish(CommandSet& commands) {
  // These three outlive this function through the callback's copies, since parsing fills them
  // later. The durations stay text until then, so the help can show the defaults as "7d" and "1h".
  auto o = std::make_shared<mirror::PublishOptions>();
  auto valid_for = std::make_shared<std::string>("7d");
  auto grace = std::make_shared<std::string>("1h");
  CLI::App& cmd = commands.add(
      "publish",
      "Add a signature file to a mirror folder with a delta from the previous version, and "
      "sign the new index",
      [o, valid_for, grace] {
        // Converted here and not while the options are declared, because only now do the strings
        // hold what the user typed. Both must be set before run_publish reads the options.
        o->valid_for_s = duration_of("--valid-for", *valid_for);
        o->grace_s = duration_of("--grace", *grace);
        // A zero lifetime would make an index that has expired as soon as it is signed. --grace
        // has no such check here, so 0s passes for it.
        if (o->valid_for_s <= 0) fail_usage("--valid-for must be longer than 0s");
        // Hosts refuse an index valid for longer: a stolen index could be
        // replayed for years.
        if (o->valid_for_s > 366 * 86400) fail_usage("--valid-for is at most 366d");
        return mirror::run_publish(*o);
      });
  cmd.add_option("--key", o->key_path, "Secret key file (from zurin keygen or minisign -G)")
      ->required();
  cmd.add_option("--keep", o->keep,
                 "Keep the last N versions and their deltas in the index; older files are "
                 "removed once no index current within --grace names them (default: keep all)");
  cmd.add_option("--grace", *grace,
                 "How long a replaced index's files stay for hosts and caches that still hold "
                 "it (DURATION: a number with s, m, h or d)")
      ->capture_default_str();
  cmd.add_option("--valid-for", *valid_for,
                 "How long hosts accept the new index, at most 366d; publish again before "
                 "then, with or without NEW (DURATION)")
      ->capture_default_str();
  cmd.add_option("--rotate-to", o->rotate_to_path,
                 "Secret key to sign with from now on: publishes a statement, signed by --key, "
                 "that hands hosts' trust to it");
  CLI::Option* new_root = cmd.add_flag(
      "--new-root", o->new_root,
      "Sign the whole mirror with --key, whichever key signed its index, and hand over no "
      "trust: after a key was stolen, with the new key given to hosts by other means");
  // The two contradict each other: one hands trust to another key, the other hands over none. The
  // name is looked up at this call, so --rotate-to has to be declared before it.
  new_root->excludes("--rotate-to");
  cmd.add_flag("-q,--quiet", o->quiet, "Print nothing on success");
  // Positional arguments are filled in the order they are declared, so MIRROR must stay ahead of
  // the optional NEW.
  cmd.add_option("MIRROR", o->mirror_dir, "Mirror folder (served as static files)")->required();
  cmd.add_option("NEW", o->new_file,
                 "The new signature file; its version must be newer. Without it the index is "
                 "signed again with a fresh expiry");
  cmd.footer(exit_status_footer(
      {{kExitOk, "published"},
       {kExitNo,
        "refused (the version is not newer, the folder's index is signed by another key, or "
        "--rotate-to names a retired key)"},
       {kExitUsage, kExitUsageMeaning},
       {kExitFile, kExitFileMeaning}}));
}

}  // namespace zurin::cli
