// Which keys a fetch trusts: the --key keys, each replaced by the key its
// recorded rotations lead to, and the rotations it follows during the run.
// A key a rotation retired stays retired, whatever keys a later run is
// given: a host that saw a rotation never trusts the old key again.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mirror/fetch_state.h"
#include "mirror/minisign.h"
#include "mirror/mirror_source.h"

namespace zurin::mirror {

// What a KeyTrust tells its owner while it follows rotations.
struct KeyTrustHooks {
  std::function<void(const std::string& line)> note;
  // A statement on a mirror whose signature is bad: the mirror serves bad data.
  std::function<void(const std::string& reason)> bad_statement;
  // A rotation was followed; the owner keeps `rotations` at once, so that a
  // run that fails later does not forget it.
  std::function<void(const std::vector<FetchState::Rotation>& rotations)> followed;
};

class KeyTrust {
 public:
  // `recorded`: the rotations of the state file, read from `state_path`.
  KeyTrust(const std::vector<PublicKey>& given, const std::vector<FetchState::Rotation>& recorded,
           const std::string& state_path, KeyTrustHooks hooks);

  // Checks the index's signature with a trusted key, following the rotation
  // statements on `source` from a trusted key to the one that signed it.
  // Throws Failure (refused, exit 1) with the reason when it does not verify.
  void verify_index(MirrorSource& source, const std::string& body, const std::string& signature);

  // Every rotation recorded or followed, in order: what the state keeps.
  const std::vector<FetchState::Rotation>& rotations() const { return rotations_; }

 private:
  const PublicKey* find(const KeyId& id) const;
  bool follow_rotation(MirrorSource& source);

  KeyTrustHooks hooks_;
  std::vector<PublicKey> trusted_;
  std::vector<FetchState::Rotation> rotations_;
  std::set<std::string> retired_;  // key ids, as key_id_hex gives them
};

}  // namespace zurin::mirror
