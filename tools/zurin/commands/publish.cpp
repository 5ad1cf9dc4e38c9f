// zurin publish --key SECRET MIRROR NEW.zrnl: a new version on a mirror.
#include <memory>

#include "commands.h"
#include "mirror/publish.h"

namespace zurin::cli {

void add_publish(CommandSet& commands) {
  auto o = std::make_shared<mirror::PublishOptions>();
  CLI::App& cmd = commands.add(
      "publish",
      "Add a signature file to a mirror folder with a delta from the previous version, and "
      "sign the new index",
      [o] { return mirror::run_publish(*o); });
  cmd.add_option("--key", o->key_path, "Secret key file (from zurin keygen or minisign -G)")
      ->required();
  cmd.add_option("--keep", o->keep,
                 "Keep the last N versions and their deltas; older files are removed after "
                 "the new index is in place (default: keep all)");
  cmd.add_flag("-q,--quiet", o->quiet, "Print nothing on success");
  cmd.add_option("MIRROR", o->mirror_dir, "Mirror folder (served as static files)")->required();
  cmd.add_option("NEW", o->new_file, "The new signature file; its version must be newer")
      ->required();
  cmd.footer(
      "Exit status: 0 published, 1 refused (the version is not newer, or the folder's index "
      "is signed by another key), 2 usage error, 3 a file could not be used.");
}

}  // namespace zurin::cli
