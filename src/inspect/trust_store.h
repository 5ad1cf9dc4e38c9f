// A signer's chain up to a root of the trust store: built with the
// certificates a signature carries as intermediates, at a given time, and
// checked for the purpose the signer claims (code signing, or time stamping
// for a countersignature).
#pragma once

#include <openssl/x509.h>

#include <ctime>
#include <string>

#include "inspect/authenticode.h"

namespace zurin::inspect {

enum class KeyPurpose : uint8_t { code_signing, time_stamping };

struct ChainVerdict {
  ChainState state = ChainState::invalid;
  std::string reason;  // the verifier's words, for ChainState::invalid
};

ChainVerdict verify_chain(X509* signer, STACK_OF(X509) * carried, const TrustStore& trust,
                          KeyPurpose purpose, std::time_t at);

}  // namespace zurin::inspect
