/*
 * Creates a signing key pair and writes it as NAME.key and NAME.pub. Existing files are checked
 * for before the passphrase is asked, and the secret file is written before the public one.
 * Failures are printed and become exit status 3.
 */
#include "mirror/keygen.h"

#include <cstdio>

#include "mirror/errors.h"
#include "mirror/files.h"
#include "mirror/minisign.h"
#include "mirror/passphrase.h"

namespace zurin::mirror {

int run_keygen(const KeygenOptions& o) {
  const std::string pub_path = o.name + ".pub";
  const std::string key_path = o.name + ".key";
  try {
    if (!o.force) {
      for (const auto& p : {pub_path, key_path}) {
        if (file_exists(p)) throw Failure(p + ": exists; --force overwrites it");
      }
    }
    std::string passphrase;
    if (!o.unencrypted) {
      passphrase = read_passphrase("passphrase for " + key_path, true);
      if (passphrase.empty()) {
        throw Failure("empty passphrase; --unencrypted writes a key without one");
      }
    }
    SecretKey secret;
    PublicKey pub;
    generate_key_pair(secret, pub);
    std::string text = format_secret_key(secret, passphrase);
    wipe(passphrase);
    try {
      // Without --force this refuses a file that appeared after the check above. If it fails, the
      // public file has not been touched.
      write_private_file(key_path, text, o.force);
    } catch (...) {
      // The text holds the secret key, so it is wiped on the failing path as well.
      wipe(text);
      throw;
    }
    wipe(text);
    write_file_atomic(pub_path, format_public_key(pub));
    if (!o.quiet) {
      std::printf("secret key %s (%s), public key %s\n", key_path.c_str(),
                  o.unencrypted ? "not encrypted" : "encrypted", pub_path.c_str());
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zurin: keygen: %s\n", e.what());
    return 3;
  }
}

}  // namespace zurin::mirror
