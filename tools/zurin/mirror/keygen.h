// `zurin keygen -o NAME`: a new Ed25519 key pair in minisign's formats,
// NAME.pub (public) and NAME.key (secret, mode 0600, encrypted with a
// passphrase unless `unencrypted`).
#pragma once

#include <string>

namespace zurin::mirror {

struct KeygenOptions {
  std::string name;
  bool unencrypted = false;
  bool force = false;  // overwrite existing files
  bool quiet = false;
};

// 0 on success; 3 when a file cannot be written (the message is printed).
int run_keygen(const KeygenOptions& options);

}  // namespace zurin::mirror
