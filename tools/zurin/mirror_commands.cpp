/*
 * Parses the command line of the mirror subcommands and hands over to the one that was named. Each
 * subcommand has its own options struct, whose fields the parser fills directly, so the defaults
 * in those structs apply to whatever is not given. Parse errors end here with a message; later
 * failures are left to the commands themselves.
 */
#include "mirror_commands.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstring>

#include "mirror/fetch.h"
#include "mirror/keygen.h"
#include "mirror/publish.h"

namespace zurin::cli {

// Compares whole names, case included; `name` must not be null.
bool is_mirror_command(const char* name) {
  return std::strcmp(name, "keygen") == 0 || std::strcmp(name, "publish") == 0 ||
         std::strcmp(name, "fetch") == 0;
}

int run_mirror_command(int argc, char** argv) {
  CLI::App app{"zurin: signature database tool"};
  // Exactly one subcommand must be given; the choice at the end relies on it.
  app.require_subcommand(1);

  mirror::KeygenOptions keygen;
  auto* k = app.add_subcommand("keygen", "Write a new key pair NAME.pub and NAME.key (minisign formats)");
  k->add_option("-o,--output", keygen.name, "Name of the key files (NAME.pub, NAME.key)")->required();
  k->add_flag("--unencrypted", keygen.unencrypted, "Do not encrypt the secret key with a passphrase");
  k->add_flag("-f,--force", keygen.force, "Overwrite existing key files");
  k->add_flag("-q,--quiet", keygen.quiet, "Print nothing on success");

  mirror::PublishOptions publish;
  auto* p = app.add_subcommand("publish", "Add a new version to a mirror folder and sign its index");
  p->add_option("--key", publish.key_path, "Secret key file")->required();
  p->add_option("--keep", publish.keep, "Keep the last N versions and their deltas (0: all)");
  p->add_flag("-q,--quiet", publish.quiet, "Print nothing on success");
  p->add_option("MIRROR", publish.mirror_dir, "Mirror folder")->required();
  p->add_option("NEW", publish.new_file, "New signature file (.zrnl)")->required();

  mirror::FetchOptions fetch;
  auto* f = app.add_subcommand("fetch", "Bring a signature file up to date from signed mirrors");
  f->add_option("--mirror", fetch.mirrors, "Base URL of a mirror (repeat for fallbacks)")->required();
  f->add_option("--key", fetch.public_key_path, "Trusted public key file")->required();
  f->add_option("--exec", fetch.exec,
                "Command run after an update; split at blanks, run without a shell");
  f->add_option("--connect-timeout", fetch.http.connect_timeout_s, "Seconds to connect");
  f->add_option("--timeout", fetch.http.stall_timeout_s, "Seconds without a byte before an attempt fails");
  f->add_option("--retries", fetch.http.retries, "Further attempts per request");
  f->add_flag("-q,--quiet", fetch.quiet, "Print only errors (for cron)");
  f->add_flag("--json", fetch.json, "Print the outcome as one JSON object");
  f->add_option("SIG", fetch.sig_path, "Signature file to bring up to date")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A request for help also arrives as a ParseError, with exit code 0. app.exit() prints the
    // text in both cases, but the library's own error codes are replaced by 2, the usage status.
    return e.get_exit_code() == 0 ? app.exit(e) : (app.exit(e), 2);
  }
  // A subcommand converts to true if it was parsed. With neither keygen nor publish chosen, only
  // fetch is left, so a fourth subcommand needs its own test here.
  if (*k) return mirror::run_keygen(keygen);
  if (*p) return mirror::run_publish(publish);
  // Progress goes only to a terminal, so logs and cron mail stay free of it, and --quiet and
  // --json switch it off.
  fetch.http.progress = !fetch.quiet && !fetch.json && isatty(STDERR_FILENO);
  return mirror::run_fetch(fetch);
}

}  // namespace zurin::cli
