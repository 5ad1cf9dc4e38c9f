// `zurin fetch`: brings a signature file up to date from one or more mirrors.
//
// Order of work, which is what makes it safe:
//   1. check the command line (mirror addresses, --exec) and that SIG and
//      its folder are fetch's to replace (sig_guard.h) before anything changes;
//   2. lock SIG.lock (one fetch at a time per SIG; the lock dies with us);
//   3. download index.json and index.json.minisig and check the signature
//      with a trusted key before anything else is read; follow a key
//      rotation that a trusted key signed; refuse an expired index;
//   4. refuse rollback (SIG's version and SIG.fetch-state are floors);
//   5. plan the cheapest way: a chain of deltas or the full file, and check
//      the free space against the signed sizes;
//   6. download into the staging folder beside SIG's file (a link's target;
//      staging_folder.h), from any source a mirror names (mirror_source.h),
//      every file checked against the size and SHA-256 of the signed index,
//      on the next mirror when one fails; a delta that cannot be had gives
//      way to the full file;
//   7. patch in the staging folder and check the result's SHA-256;
//   8. replace SIG's file: owner, group and mode of the old one, synced
//      file, rename, synced folder; then the state; then --exec.
// SIG is therefore always one whole version that was verified; a failure or
// a kill at any point leaves it as it was, and what is left in the staging
// folder is resumed or cleared by the next run (cleared at once when the
// disk is full).
#pragma once

#include <string>
#include <vector>

#include "mirror/http_client.h"

namespace zurin::mirror {

struct FetchOptions {
  std::vector<std::string> mirrors;           // URLs or folders, tried in order
  std::vector<std::string> public_key_paths;  // any of these keys may sign
  std::string sig_path;
  std::string exec;  // run after an update; split at blanks, no shell
  bool exec_given = false;
  // Run when the run fails (not for a usage error), with ZURIN_FETCH_STATUS
  // (the exit status), ZURIN_FETCH_ERROR (the message) and ZURIN_SIG.
  std::string on_failure;
  bool on_failure_given = false;
  bool quiet = false;
  bool allow_no_expiry = false;  // accept an index an older publisher signed without one
  // Say what the run would do (deltas or the full file, from which mirror,
  // how many bytes) and change nothing: no lock, no download, no state, no
  // command run.
  bool dry_run = false;
  bool json = false;  // the outcome as one JSON object on stdout
  // Where to write the run's metrics (mirror/fetch_metrics.h); "" for none.
  // Not for a dry run or a usage error.
  std::string metrics_file;
  double max_time_s = 900;     // the whole run
  double lock_timeout_s = -1;  // waiting for SIG's lock; below 0: max_time_s
  HttpOptions http;
};

// Prints one line for what happened (stdout); returns kExitOk, or throws
// Failure (exit status 1 refused, 2 usage, 3 network or file), after the
// JSON object of the failure with --json.
int run_fetch(const FetchOptions& options);

}  // namespace zurin::mirror
