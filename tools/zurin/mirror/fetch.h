// `zurin fetch`: brings a signature file up to date from one or more mirrors.
//
// Order of work, which is what makes it safe:
//   1. lock SIG.lock (one fetch at a time per SIG; the lock dies with us);
//   2. download index.json and index.json.minisig and check the signature
//      with the trusted public key before anything else is read;
//   3. refuse rollback (SIG's version and SIG.fetch-state are floors);
//   4. plan the cheapest way: a chain of deltas or the full file;
//   5. download into the staging folder beside SIG (.NAME.staging), every
//      file checked against the size and SHA-256 of the signed index;
//   6. patch in the staging folder and check the result's SHA-256;
//   7. replace SIG: synced file, rename, synced directory; then the state.
// SIG is therefore always one whole version that was verified; a failure or
// a kill at any point leaves it as it was, and what is left in the staging
// folder is resumed or cleared by the next run.
#pragma once

#include <string>
#include <vector>

#include "mirror/http_client.h"

namespace zurin::mirror {

struct FetchOptions {
  std::vector<std::string> mirrors;  // base URLs, tried in order
  std::string public_key_path;
  std::string sig_path;
  std::string exec;  // run after an update; split at blanks, no shell
  bool quiet = false;
  bool json = false;  // the outcome as one JSON object on stdout
  HttpOptions http;
};

// Exit statuses.
inline constexpr int kFetchOk = 0;       // updated, or already up to date
inline constexpr int kFetchRefused = 1;  // bad signature, rollback, checksum
inline constexpr int kFetchFailed = 3;   // network or file errors

// Prints one line for what happened (stdout) or what failed (stderr).
int run_fetch(const FetchOptions& options);

}  // namespace zurin::mirror
