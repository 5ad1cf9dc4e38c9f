// What a fetch does once it has a signed index: nothing (SIG is current),
// a chain of deltas from SIG's version to the latest, or the full file,
// whichever costs fewer bytes. Rollback is refused here: an index whose
// latest version is older than SIG's, or older than the newest index
// accepted before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mirror/fetch_state.h"
#include "mirror/mirror_index.h"

namespace zurin::mirror {

// What is on disk at SIG now.
struct CurrentFile {
  uint32_t version = 0;
  std::string sha256;
};

struct FetchPlan {
  enum class Kind { up_to_date, deltas, full } kind = Kind::up_to_date;
  VersionEntry target;
  std::vector<DeltaEntry> chain;  // for deltas, in the order they apply
  uint64_t bytes() const;
};

// Throws Failure (refused, exit status 1) for a rollback or an index that lists no version.
FetchPlan plan_fetch(const MirrorIndex& index, const std::optional<CurrentFile>& current,
                     const std::optional<FetchState>& state);

}  // namespace zurin::mirror
