// zurin keygen -o NAME: a new Ed25519 key pair for signing a mirror's index,
// in minisign's formats: NAME.pub (public) and NAME.key (secret, mode 0600,
// encrypted with a passphrase unless --unencrypted).
//
// Both files are written whole and synced under temporary names before
// either is renamed into place, so a failure leaves an existing pair (with
// --force) as it was, never a secret key without its public half.
#include <cstdio>
#include <memory>

#include "checked_input.h"
#include "commands.h"
#include "failure.h"
#include "mirror/minisign.h"
#include "mirror/passphrase.h"
#include "output.h"
#include "output_file.h"

namespace zurin::cli {
namespace {

struct Options {
  std::string name;
  bool unencrypted = false;
  bool force = false;  // replace existing files
  bool quiet = false;
};

void refuse_unusable_target(const std::string& path, bool force) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!force) fail_file(path, "exists; --force replaces it");
  if (!S_ISREG(st.st_mode)) fail_file(path, "is not a regular file; it is not replaced");
}

int run(const Options& o) {
  const std::string pub_path = o.name + ".pub";
  const std::string key_path = o.name + ".key";
  refuse_unusable_target(pub_path, o.force);
  refuse_unusable_target(key_path, o.force);
  std::string passphrase;
  if (!o.unencrypted) {
    passphrase = mirror::read_passphrase("passphrase for " + key_path, true);
    if (passphrase.empty()) {
      fail_usage("empty passphrase; --unencrypted writes a key without one");
    }
  }
  mirror::SecretKey secret;
  mirror::PublicKey pub;
  mirror::generate_key_pair(secret, pub);
  std::string text = mirror::format_secret_key(secret, passphrase);
  mirror::wipe(passphrase);

  // The secret key's file is private from its creation on (0600).
  ReplacementFile key_file(key_path);
  try {
    key_file.write(text);
  } catch (...) {
    mirror::wipe(text);
    throw;
  }
  mirror::wipe(text);
  key_file.finish();
  ReplacementFile pub_file(pub_path);
  pub_file.set_mode(0644);
  pub_file.write(mirror::format_public_key(pub));
  pub_file.finish();
  // Both are whole on the disk: only now is the old pair replaced.
  key_file.rename_onto_target();
  pub_file.rename_onto_target();
  sync_directory(directory_of(key_path));
  if (!o.quiet) {
    std::printf("secret key %s (%s), public key %s\n", printable(key_path).c_str(),
                o.unencrypted ? "not encrypted" : "encrypted", printable(pub_path).c_str());
  }
  return kExitOk;
}

}  // namespace

void add_keygen(CommandSet& commands) {
  auto o = std::make_shared<Options>();
  CLI::App& cmd = commands.add(
      "keygen",
      "Write a new key pair NAME.pub and NAME.key for signing a mirror (minisign formats)",
      [o] { return run(*o); });
  cmd.add_option("-o,--output", o->name, "Name of the key files: NAME.pub and NAME.key")
      ->required();
  cmd.add_flag("--unencrypted", o->unencrypted,
               "Do not encrypt the secret key with a passphrase (for automation)");
  cmd.add_flag("-f,--force", o->force,
               "Replace existing key files (the old pair stays whole until the new one is)");
  cmd.add_flag("-q,--quiet", o->quiet, "Print nothing on success");
  cmd.footer(
      "The passphrase is read from the terminal, or as one line from standard input when that "
      "is not a terminal. The secret key file is created with mode 0600.\n" +
      exit_status_footer({{kExitOk, "done"},
                          {kExitUsage, kExitUsageMeaning},
                          {kExitFile, "a file could not be written"}}));
}

}  // namespace zurin::cli
