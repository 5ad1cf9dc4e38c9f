// The small state file that `zurin fetch` keeps beside SIG (SIG.fetch-state):
// the newest index it accepted (its latest version and publishing time, for
// the rollback check), the SHA-256 SIG had after that fetch, and the
// validators of the mirror's index for the next conditional request. It is
// written atomically after SIG has been replaced, so a fetch killed between
// the two leaves an older state, which is safe: the version of SIG itself is
// a floor as well.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mirror/http_client.h"

namespace zurin::mirror {

struct FetchState {
  uint32_t version = 0;
  std::string published;
  std::string sha256;
  std::string mirror;
  Validators validators;
};

std::string state_path_for(const std::string& sig_path);
// Nothing when there is no state file; Failure when it is unreadable or
// malformed (it guards against rollback, so it is not silently dropped).
std::optional<FetchState> load_fetch_state(const std::string& path);
void save_fetch_state(const std::string& path, const FetchState& state);

}  // namespace zurin::mirror
