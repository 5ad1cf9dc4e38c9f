/*
 * Checks an index signature against a set of trusted keys that can change during the run.
 * verify_index looks up the signing key by id; when it is unknown, follow_rotation fetches
 * statements from the mirror and swaps one trusted key for its successor, and the lookup is tried
 * again. trusted_, retired_ and rotations_ change together at each swap, and the owner hears of it
 * through the hooks before the index itself has been verified.
 */
#include "mirror/key_trust.h"

#include <algorithm>
#include <optional>

#include "failure.h"
#include "mirror/key_rotation.h"

namespace zurin::mirror {
namespace {

constexpr std::size_t kMaxRotationBytes = 4096;
// The loop in verify_index runs from 0 to this value inclusive, nine passes: an index eight
// rotations away still verifies on the last one.
constexpr int kMaxRotationSteps = 8;

}  // namespace

KeyTrust::KeyTrust(const std::vector<PublicKey>& given,
                   const std::vector<FetchState::Rotation>& recorded, const std::string& state_path,
                   KeyTrustHooks hooks)
    : hooks_(std::move(hooks)), rotations_(recorded) {
  // Keys are told apart by id, so a key given twice is kept once, the first one winning.
  for (const PublicKey& k : given) {
    if (!find(k.id)) trusted_.push_back(k);
  }
  for (const FetchState::Rotation& r : rotations_) retired_.insert(r.from);
  // Each retired key gives way to its successor, until none is left; a
  // successor that is itself retired is never trusted, so this ends.
  for (bool moved = true; moved;) {
    moved = false;
    for (const FetchState::Rotation& r : rotations_) {
      auto from = std::find_if(trusted_.begin(), trusted_.end(),
                               [&](const PublicKey& k) { return key_id_hex(k.id) == r.from; });
      if (from == trusted_.end()) continue;
      const PublicKey to = parse_public_key(r.to, state_path);
      trusted_.erase(from);
      if (!find(to.id) && !retired_.count(key_id_hex(to.id))) trusted_.push_back(to);
      moved = true;
    }
  }
}

const PublicKey* KeyTrust::find(const KeyId& id) const {
  for (const PublicKey& k : trusted_) {
    if (k.id == id) return &k;
  }
  return nullptr;
}

// Looks for a rotation statement of each trusted key; follows the first
// that its key signed. True when one was followed.
bool KeyTrust::follow_rotation(MirrorSource& source) {
  for (std::size_t i = 0; i < trusted_.size(); ++i) {
    const PublicKey old = trusted_[i];
    const std::string name = rotation_file_name(old.id);
    std::string text, signature;
    if (source.get(name, text, kMaxRotationBytes).outcome != SourceOutcome::ok ||
        source.get(name + ".minisig", signature, kMaxSignatureFileBytes).outcome !=
            SourceOutcome::ok) {
      continue;
    }
    std::string reason;
    // The signature is checked before parsing, so parse_rotation sees only text the old key
    // signed. A bad signature is reported and the next key tried, while a malformed statement that
    // is properly signed throws out of the search.
    if (!verify(old, text, signature, reason)) {
      hooks_.bad_statement(source.where(name) + ": bad signature: " + reason);
      continue;
    }
    const KeyRotation r = parse_rotation(text, source.where(name));
    const std::string old_id = key_id_hex(old.id);
    const std::string new_id = key_id_hex(r.to.id);
    // The statement must name its own signer as the old key, and lead to a key neither retired nor
    // already trusted. This stops circles: once A has given way to B, a statement from B back to A
    // is skipped.
    if (key_id_hex(r.from) != old_id || retired_.count(new_id) || find(r.to.id)) continue;
    hooks_.note("key " + old_id + " handed trust to key " + new_id + " (" + source.where(name) +
                ", published " + r.published + "); key " + old_id + " is no longer trusted");
    // Erasing shifts the later elements, which is harmless because the function returns without
    // continuing the loop.
    trusted_.erase(trusted_.begin() + static_cast<std::ptrdiff_t>(i));
    trusted_.push_back(r.to);
    retired_.insert(old_id);
    rotations_.push_back({old_id, public_key_line(r.to)});
    hooks_.followed(rotations_);
    return true;
  }
  return false;
}

void KeyTrust::verify_index(MirrorSource& source, const std::string& body,
                            const std::string& signature) {
  for (int step = 0; step <= kMaxRotationSteps; ++step) {
    const std::optional<KeyId> id = signature_key_id(signature);
    if (!id) cli::fail_refused("not a minisign signature file");
    if (const PublicKey* key = find(*id)) {
      std::string reason;
      // A known key with a failing signature ends the check at once; rotations are looked for only
      // when the key id is unknown.
      if (!verify(*key, body, signature, reason)) cli::fail_refused(reason);
      return;
    }
    const std::string hex = key_id_hex(*id);
    if (retired_.count(hex)) {
      cli::fail_refused("signed by key " + hex + ", which a key rotation retired");
    }
    if (!follow_rotation(source)) {
      std::string ids;
      for (const PublicKey& k : trusted_) ids += (ids.empty() ? "" : ", ") + key_id_hex(k.id);
      cli::fail_refused("signed by key " + hex + ", not by a trusted key (" + ids + ")");
    }
  }
  cli::fail_refused("too many key rotations");
}

}  // namespace zurin::mirror
