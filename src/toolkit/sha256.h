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
// A digest fed in pieces; `sha1` picks SHA-1, else SHA-256.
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

// A digest of `Size` bytes: SHA-1 (20) or SHA-256 (32). Throws
// std::runtime_error when OpenSSL has not the algorithm, which a working
// libcrypto always has.
template <std::size_t Size>
requires(Size == 20 || Size == 32) class FileDigest {
 public:
  void update(std::span<const uint8_t> bytes) { digest_.update(bytes); }
  std::array<uint8_t, Size> finish() {
    std::array<uint8_t, Size> out{};
    digest_.finish(out.data());
    return out;
  }

 private:
  detail::StreamDigest digest_{Size == 20};
};

using Sha1 = FileDigest<20>;
using Sha256 = FileDigest<32>;
using Sha1Digest = std::array<uint8_t, 20>;
using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256_of(std::string_view bytes);

}  // namespace zurin::toolkit
