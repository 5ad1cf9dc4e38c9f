// SHA-256, the one implementation of the program's side (OpenSSL's): the
// bill of materials' file digests and the mirror's signed sizes and digests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace zurin::toolkit {

using Sha256Digest = std::array<uint8_t, 32>;

// A digest fed in pieces. Throws std::runtime_error when OpenSSL has no
// SHA-256, which a working libcrypto always has.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const uint8_t> bytes);
  Sha256Digest finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

Sha256Digest sha256_of(std::string_view bytes);

}  // namespace zurin::toolkit
