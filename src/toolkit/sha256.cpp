/*
 * Feeds bytes in pieces to an OpenSSL context that the constructor sets up, until finish writes
 * out the digest.
 */
#include "toolkit/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace zurin::toolkit {
namespace detail {

struct StreamDigest::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

StreamDigest::StreamDigest(bool sha1) : context_(std::make_unique<Context>()) {
  if (context_->md == nullptr ||
      EVP_DigestInit_ex(context_->md, sha1 ? EVP_sha1() : EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error(sha1 ? "SHA-1 is not available" : "SHA-256 is not available");
  }
}

// Defined here because unique_ptr can delete Context only where that type is complete.
StreamDigest::~StreamDigest() = default;

void StreamDigest::update(std::span<const uint8_t> bytes) {
  EVP_DigestUpdate(context_->md, bytes.data(), bytes.size());
}

// `out` must have room for 20 bytes with SHA-1 or 32 with SHA-256; the context takes no further
// updates afterwards.
void StreamDigest::finish(uint8_t* out) {
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, out, &length);
}

}  // namespace detail

Sha256Digest sha256_of(std::string_view bytes) {
  Sha256 digest;
  digest.update({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  return digest.finish();
}

}  // namespace zurin::toolkit
