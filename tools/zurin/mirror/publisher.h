// `zurin publish --key SECRET MIRROR [NEW.zrnl]`: adds a version to a mirror
// folder that any static HTTP server can serve, or (without NEW) signs its
// index again with a fresh expiry.
//
// Order of work: the full file and the delta from the previous version are
// written (each synced and renamed into place) before the new
// index.json.minisig and index.json, which come last, so a reader never sees
// an index naming a file that is not there. Published files are never
// rewritten. With --keep N, files of older versions are removed only once no
// index that was current within --grace names them (.publish-history.json
// in the folder remembers what the replaced indexes named, and when they
// were replaced), so that a host or cache that holds an older index for a
// while still finds its files. With --rotate-to, the statement that hands
// trust from the key to the new one (key_rotation.h) is written before the
// index is signed with the new key; a key that an earlier rotation retired
// is refused, as hosts that followed that rotation never trust it again.
// With --new-root, the index is taken as it is, whoever signed it, and
// signed with --key alone: no statement hands trust over. A lock file in
// the folder keeps two publishers apart.
#pragma once

#include <cstdint>
#include <string>

namespace zurin::mirror {

struct PublishOptions {
  std::string key_path;
  std::string rotate_to_path;  // a secret key: sign with it from now on
  // Sign the whole mirror with --key, whoever signed its index: the way out
  // of a stolen key, with the new key given to hosts by other means.
  bool new_root = false;
  std::string mirror_dir;
  std::string new_file;  // empty: sign the index again
  unsigned keep = 0;     // versions to keep; 0 keeps all
  int64_t valid_for_s = 7 * 86400;
  int64_t grace_s = 3600;
  bool quiet = false;
};

// Prints one line; returns kExitOk, or throws Failure (1 refused: not newer,
// the folder's index signed by another key; 2 usage; 3 file errors).
int run_publish(const PublishOptions& options);

}  // namespace zurin::mirror
