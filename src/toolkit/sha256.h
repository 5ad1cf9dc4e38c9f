// SHA-256 and SHA-1, the one implementation of the program's side
// (OpenSSL's): the bill of materials' file digests and the mirror's signed
// digests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace zurin::toolkit {

namespace detail {
// A digest of `Size` bytes fed in pieces; `sha1` picks the algorithm.
class StreamDigest {
 public:
  explicit StreamDigest(bool sha1);
  ~StreamDigest();
  StreamDigest(const StreamDigest&) = delete;
  StreamDigest& operator=(const StreamDigest&) = delete;
  void update(std::span<const uint8_t> bytes);
  void finish(uint8_t* out);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};
}  // namespace detail

using Sha256Digest = std::array<uint8_t, 32>;
using Sha1Digest = std::array<uint8_t, 20>;

// Throw std::runtime_error when OpenSSL has not the algorithm, which a
// working libcrypto always has.
class Sha256 {
 public:
  void update(std::span<const uint8_t> bytes) { digest_.update(bytes); }
  Sha256Digest finish() {
    Sha256Digest out{};
    digest_.finish(out.data());
    return out;
  }

 private:
  detail::StreamDigest digest_{false};
};

class Sha1 {
 public:
  void update(std::span<const uint8_t> bytes) { digest_.update(bytes); }
  Sha1Digest finish() {
    Sha1Digest out{};
    digest_.finish(out.data());
    return out;
  }

 private:
  detail::StreamDigest digest_{true};
};

Sha256Digest sha256_of(std::string_view bytes);

}  // namespace zurin::toolkit
