// The small state file that `zurin fetch` keeps beside SIG (SIG.fetch-state):
// the newest index it accepted (its latest version, publishing time and
// expiry: for the rollback check, and for the expiry check behind a 304),
// the SHA-256 SIG had after that fetch, the validators of the mirror's index
// for the next conditional request, the key rotations it followed, and
// whether an --exec command is owed. It is written
// atomically after SIG has been replaced, so a fetch killed between the two
// leaves an older state, which is safe: the version of SIG itself is a floor
// as well.
//
// Fields added later are optional when read, so that the state file of an
// older zurin stays readable: "expires", "rotations", "exec_owed",
// "last_check", "last_result", "last_update".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mirror/http_client.h"

namespace zurin::mirror {

struct FetchState {
  uint32_t version = 0;
  std::string published;
  std::string expires;  // empty: the index gave none
  std::string sha256;
  std::string mirror;
  Validators validators;
  // A followed rotation: trust passed from the key `from` (16 hex digits) to
  // the public key `to` (the base64 line of its file). `from` stays retired
  // whatever keys a later run is given; `to` takes its place where `from`
  // is given, by --key or by an earlier rotation.
  struct Rotation {
    std::string from;
    std::string to;
  };
  std::vector<Rotation> rotations;
  bool exec_owed = false;  // the --exec command failed and is to run again
  // The last run, for zurin status: when it ended (UTC, as the index writes
  // times), and how: "updated", "current", or "failed: REASON" /
  // "refused: REASON"; and when SIG was last replaced.
  std::string last_check;
  std::string last_result;
  std::string last_update;
};

std::string state_path_for(const std::string& sig_path);
// Nothing when there is no state file; Failure when it is unreadable or
// malformed (it guards against rollback, so it is not silently dropped).
std::optional<FetchState> load_fetch_state(const std::string& path);
// The state in `text`, read from `path` (for messages); Failure when it is
// malformed.
FetchState parse_fetch_state(const std::string& text, const std::string& path);
void save_fetch_state(const std::string& path, const FetchState& state);

}  // namespace zurin::mirror
