#include "toolkit/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace zurin::toolkit {

struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  if (context_->md == nullptr || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const uint8_t> bytes) {
  EVP_DigestUpdate(context_->md, bytes.data(), bytes.size());
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, out.data(), &length);
  return out;
}

Sha256Digest sha256_of(std::string_view bytes) {
  Sha256 digest;
  digest.update({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  return digest.finish();
}

}  // namespace zurin::toolkit
