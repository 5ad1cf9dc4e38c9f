// zurin keygen -o NAME: a key pair for signing a mirror's index.
#include <memory>

#include "commands.h"
#include "mirror/keygen.h"

namespace zurin::cli {

void add_keygen(CommandSet& commands) {
  auto o = std::make_shared<mirror::KeygenOptions>();
  CLI::App& cmd = commands.add(
      "keygen", "Write a new key pair NAME.pub and NAME.key for signing a mirror (minisign formats)",
      [o] { return mirror::run_keygen(*o); });
  cmd.add_option("-o,--output", o->name, "Name of the key files: NAME.pub and NAME.key")
      ->required();
  cmd.add_flag("--unencrypted", o->unencrypted,
               "Do not encrypt the secret key with a passphrase (for automation)");
  cmd.add_flag("-f,--force", o->force, "Overwrite existing key files");
  cmd.add_flag("-q,--quiet", o->quiet, "Print nothing on success");
  cmd.footer(
      "The passphrase is read from the terminal, or as one line from standard input when that "
      "is not a terminal. The secret key file is created with mode 0600.\n"
      "Exit status: 0 done, 2 usage error, 3 a file could not be written.");
}

}  // namespace zurin::cli
