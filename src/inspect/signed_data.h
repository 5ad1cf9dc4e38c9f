// One Authenticode PKCS#7 SignedData, checked in everything that does not
// depend on the file's bytes: its form, its one signer and that signer's
// certificate, the signed attributes against the SpcIndirectDataContent,
// the signature over them, a countersignature's time, and the signer's
// chain. What is left is the file digest, which the caller computes.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "inspect/authenticode.h"

namespace zurin::inspect {

struct SignedDataCheck {
  // Names, algorithm, chain and timestamp as far as they were read; state
  // damaged with its reason when the check failed.
  SignatureReport report;
  bool awaits_digest = false;  // everything verified but the file digest
  int digest_nid = 0;
  std::array<uint8_t, EVP_MAX_MD_SIZE> expected{};
  std::size_t expected_size = 0;
  // The signatures nested in this one's unsigned attributes, as DER; an
  // empty optional for one that is not a PKCS#7 ContentInfo.
  std::vector<std::optional<std::vector<uint8_t>>> nested;
};

SignedDataCheck check_signed_data(std::span<const uint8_t> der, bool nested,
                                  const AuthenticodeOptions& options);

}  // namespace zurin::inspect
