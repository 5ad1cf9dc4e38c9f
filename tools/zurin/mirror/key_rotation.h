// A key rotation statement: the old key hands trust to a new one.
//
// rotation-<OLD KEY ID>.json, in the mirror's folder beside the index, signed
// by the old key (rotation-<ID>.json.minisig):
//
//   {"format": "zurin-key-rotation-1", "from": "<old key id, 16 hex digits>",
//    "to": "<the new public key: the base64 line of its .pub file>",
//    "published": "2026-12-24T15:40:00Z"}
//
// A host that trusts the old key and meets an index signed by another one
// looks for the statement of each key it trusts, checks it with that key,
// and from then on trusts the new key instead of the old one (its state file
// keeps both facts). The statement stays on the mirror for hosts that come
// later; a chain of rotations is a statement per retired key.
#pragma once

#include <string>
#include <string_view>

#include "mirror/minisign.h"

namespace zurin::mirror {

struct KeyRotation {
  KeyId from{};
  PublicKey to;
  std::string published;
};

std::string rotation_file_name(const KeyId& from);
std::string format_rotation(const KeyRotation& rotation);
// Throws Failure (refused, naming `what`) when malformed.
KeyRotation parse_rotation(std::string_view text, const std::string& what);

}  // namespace zurin::mirror
