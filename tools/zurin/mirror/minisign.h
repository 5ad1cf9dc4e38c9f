// Key and signature files in minisign's formats, made and checked with
// libsodium's Ed25519.
//
// Public key file: an untrusted comment line, then base64 of
//   "Ed" | key id (8) | public key (32).
// Secret key file: an untrusted comment line, then base64 of
//   "Ed" | kdf ("Sc" scrypt, or two NULs: not encrypted) | "B2" |
//   salt (32) | opslimit (u64 LE) | memlimit (u64 LE) |
//   key id (8) | secret key (64) | checksum (32),
// where the last 104 bytes are XORed with scrypt(passphrase, salt, limits)
// when encrypted, and the checksum is BLAKE2b-256 over
// "Ed" | key id | secret key.
// Signature file: four lines:
//   untrusted comment: ...
//   base64("ED" | key id | Ed25519 over BLAKE2b-512 of the file)  (prehashed;
//          "Ed" and a signature over the file itself in the legacy form)
//   trusted comment: ...
//   base64(Ed25519 over the 64 signature bytes followed by the trusted comment)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zurin::mirror {

using KeyId = std::array<uint8_t, 8>;

struct PublicKey {
  KeyId id{};
  std::array<uint8_t, 32> key{};
};

// The secret half; its bytes are wiped when it goes away.
class SecretKey {
 public:
  SecretKey() = default;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  ~SecretKey();

  KeyId id{};
  std::array<uint8_t, 64> key{};  // libsodium's form: seed, then public key

  PublicKey public_key() const;
};

// A new random key pair.
void generate_key_pair(SecretKey& secret, PublicKey& pub);

std::string format_public_key(const PublicKey& key);
// The base64 line of a public key file alone (parse_public_key takes it).
std::string public_key_line(const PublicKey& key);
// "0123456789ABCDEF": a key id as minisign prints it.
std::string key_id_hex(const KeyId& id);
// Throws Failure with `what` (usually the file name) on anything malformed.
PublicKey parse_public_key(std::string_view text, const std::string& what);

// An empty passphrase writes the key unencrypted.
std::string format_secret_key(const SecretKey& key, std::string_view passphrase);
bool secret_key_is_encrypted(std::string_view text, const std::string& what);
// Throws Failure on a malformed file or a wrong passphrase.
void parse_secret_key(std::string_view text, std::string_view passphrase, SecretKey& key,
                      const std::string& what);

// A prehashed signature file over `data` with the given trusted comment
// (one line, no newline).
std::string sign(const SecretKey& key, std::string_view data, std::string_view trusted_comment);

struct Verified {
  std::string trusted_comment;
};
// Checks a signature file (prehashed or legacy) over `data`: the key id, the
// signature and the signature over the trusted comment. Returns nothing and
// sets `reason` when any of them fails.
std::optional<Verified> verify(const PublicKey& key, std::string_view data,
                               std::string_view signature_file, std::string& reason);

// The most a mirror's signature file may hold: one is a few hundred bytes.
inline constexpr std::size_t kMaxSignatureFileBytes = 4096;

// The id of the key that made a signature file; nothing when it is
// malformed.
std::optional<KeyId> signature_key_id(std::string_view signature_file);

}  // namespace zurin::mirror
