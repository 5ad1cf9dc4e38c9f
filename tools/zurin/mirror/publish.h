// `zurin publish --key SECRET MIRROR NEW.zrnl`: adds a version to a mirror
// folder that any static HTTP server can serve.
//
// Order of work: the full file and the delta from the previous version are
// written (each synced and renamed into place) before the new index.json.minisig
// and index.json, which come last, so a reader never sees an index naming a
// file that is not there. Published files are never rewritten; with --keep N
// files of older versions are removed only after the new index is in place.
// A lock file in the folder keeps two publishers apart.
#pragma once

#include <string>

namespace zurin::mirror {

struct PublishOptions {
  std::string key_path;
  std::string mirror_dir;
  std::string new_file;
  unsigned keep = 0;  // versions to keep; 0 keeps all
  bool quiet = false;
};

// 0 published; 1 refused (not newer, index signed by another key); 3 file
// errors. Prints one line.
int run_publish(const PublishOptions& options);

}  // namespace zurin::mirror
