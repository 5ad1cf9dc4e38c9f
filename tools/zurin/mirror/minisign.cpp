/*
 * Turns keys and signatures into minisign text and back. Each payload is a packed byte struct that
 * goes whole to or from base64, so the field order is the file format. Writers fill a struct and
 * encode it; readers split the text into lines and decode the payload line into the struct before
 * copying fields out. A secret key is encrypted by one XOR pass over part of its struct, the same
 * pass in both directions. Malformed keys are reported by throwing, while a failed verification
 * comes back as an empty result with a reason.
 */
#include "mirror/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "failure.h"
#include "mirror/sodium_init.h"

namespace zurin::mirror {
namespace {

constexpr char kSigAlg[2] = {'E', 'd'};
constexpr char kSigAlgHashed[2] = {'E', 'D'};
constexpr char kKdfScrypt[2] = {'S', 'c'};
constexpr char kKdfNone[2] = {'\0', '\0'};
constexpr char kChkAlg[2] = {'B', '2'};
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The secret key file's payload, in order, without padding.
struct SecretKeyBlob {
  uint8_t sig_alg[2];
  uint8_t kdf_alg[2];
  uint8_t chk_alg[2];
  uint8_t kdf_salt[32];
  uint8_t kdf_opslimit[8];
  uint8_t kdf_memlimit[8];
  // Encrypted as one 104-byte run when kdf_alg is scrypt.
  uint8_t key_id[8];
  uint8_t secret[64];
  uint8_t checksum[32];
};
// Any padding would break the file layout: 2+2+2+32+8+8 = 54 clear bytes come first, then 8+64+32
// = 104, which makes 158. The single XOR loop that starts at key_id relies on this too.
static_assert(sizeof(SecretKeyBlob) == 158);
static_assert(offsetof(SecretKeyBlob, key_id) == 54);
constexpr std::size_t kEncryptedPart = sizeof(SecretKeyBlob) - offsetof(SecretKeyBlob, key_id);

struct PublicKeyBlob {
  uint8_t sig_alg[2];
  uint8_t key_id[8];
  uint8_t key[32];
};
static_assert(sizeof(PublicKeyBlob) == 42);

struct SignatureBlob {
  uint8_t sig_alg[2];
  uint8_t key_id[8];
  uint8_t signature[64];
};
static_assert(sizeof(SignatureBlob) == 74);

// Wipes whatever it holds when it goes away.
template <typename T>
struct Wiped {
  T value{};
  ~Wiped() { sodium_memzero(&value, sizeof value); }
};

uint64_t load_le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void store_le64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string to_base64(const void* bytes, std::size_t n) {
  std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(bytes), n,
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Decodes exactly sizeof(*out) bytes or returns false.
bool from_base64(std::string_view text, void* out, std::size_t n) {
  // The 3 spare bytes let a slightly long payload decode and then fail on `got != n`; a longer one
  // fails in libsodium itself. `end` must reach the end of the text, or trailing junk would pass.
  // `out` is written only on success.
  std::vector<unsigned char> buf(n + 3);
  std::size_t got = 0;
  const char* end = nullptr;
  if (sodium_base642bin(buf.data(), buf.size(), text.data(), text.size(), " \t\r", &got, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || got != n) {
    sodium_memzero(buf.data(), buf.size());
    return false;
  }
  std::memcpy(out, buf.data(), n);
  sodium_memzero(buf.data(), buf.size());
  return true;
}

// Splits a file into lines, without their "\n" (and a "\r" before it).
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. A final newline adds no empty line, so
  // "a\r\nb\n" gives "a" and "b", but empty lines in between are kept and hold their position.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The base64 line of a key file: the one after its untrusted comment.
std::string_view key_line(std::string_view text, const std::string& what) {
  auto lines = lines_of(text);
  if (lines.size() < 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted) {
    throw cli::Failure(cli::kExitFile,
                       what + ": not a minisign key file (no untrusted comment line)");
  }
  return lines[1];
}

// Covers the tag, key id and key, but not the kdf fields. It must run on plain bytes: before
// encrypting when writing, after decrypting when reading.
void secret_checksum(const SecretKeyBlob& blob, uint8_t out[32]) {
  crypto_generichash_state st;
  crypto_generichash_init(&st, nullptr, 0, 32);
  crypto_generichash_update(&st, blob.sig_alg, sizeof blob.sig_alg);
  crypto_generichash_update(&st, blob.key_id, sizeof blob.key_id);
  crypto_generichash_update(&st, blob.secret, sizeof blob.secret);
  crypto_generichash_final(&st, out, 32);
  sodium_memzero(&st, sizeof st);
}

// Encrypts and decrypts alike, since XOR with the same stream undoes itself. Salt and limits are
// taken from the blob, so they must be set before the call. A wrong passphrase is not noticed
// here; it only yields garbage, which the checksum in parse_secret_key then rejects.
void xor_with_scrypt(SecretKeyBlob& blob, std::string_view passphrase, const std::string& what) {
  Wiped<std::array<uint8_t, kEncryptedPart>> stream;
  if (crypto_pwhash_scryptsalsa208sha256(
          stream.value.data(), stream.value.size(), passphrase.data(), passphrase.size(),
          blob.kdf_salt, load_le64(blob.kdf_opslimit), load_le64(blob.kdf_memlimit)) != 0) {
    throw cli::Failure(cli::kExitFile,
                       what + ": cannot derive the key from the passphrase (out of memory?)");
  }
  uint8_t* p = blob.key_id;
  for (std::size_t i = 0; i < kEncryptedPart; ++i) p[i] ^= stream.value[i];
}

std::array<uint8_t, 64> blake2b_512(std::string_view data) {
  std::array<uint8_t, 64> h{};
  crypto_generichash(h.data(), h.size(), reinterpret_cast<const unsigned char*>(data.data()),
                     data.size(), nullptr, 0);
  return h;
}

}  // namespace

// The id is read as a little-endian number, so its last byte is printed first: bytes 01 00 00 00
// 00 00 00 00 give "0000000000000001". The buffer holds 16 digits and a NUL.
std::string key_id_hex(const KeyId& id) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(load_le64(id.data())));
  return buf;
}

SecretKey::~SecretKey() { sodium_memzero(key.data(), key.size()); }

PublicKey SecretKey::public_key() const {
  PublicKey pub;
  pub.id = id;
  crypto_sign_ed25519_sk_to_pk(pub.key.data(), key.data());
  return pub;
}

void generate_key_pair(SecretKey& secret, PublicKey& pub) {
  ensure_sodium();
  // The id is random, not derived from the key. Both halves carry the same one, which is how
  // verify tells a wrong key from a bad signature.
  randombytes_buf(secret.id.data(), secret.id.size());
  crypto_sign_keypair(pub.key.data(), secret.key.data());
  pub.id = secret.id;
}

std::string public_key_line(const PublicKey& key) {
  PublicKeyBlob blob;
  std::memcpy(blob.sig_alg, kSigAlg, 2);
  std::memcpy(blob.key_id, key.id.data(), 8);
  std::memcpy(blob.key, key.key.data(), 32);
  return to_base64(&blob, sizeof blob);
}

std::string format_public_key(const PublicKey& key) {
  return std::string(kUntrusted) + "minisign public key " + key_id_hex(key.id) + "\n" +
         public_key_line(key) + "\n";
}

PublicKey parse_public_key(std::string_view text, const std::string& what) {
  ensure_sodium();
  PublicKeyBlob blob;
  // A bare base64 key (as minisign -P takes it) is accepted too.
  std::string_view line = text.substr(0, kUntrusted.size()) == kUntrusted ? key_line(text, what)
                          : lines_of(text).empty()                        ? text
                                                                          : lines_of(text)[0];
  // Empty text ends up here too and is refused, since it decodes to 0 bytes rather than 42.
  if (!from_base64(line, &blob, sizeof blob) || std::memcmp(blob.sig_alg, kSigAlg, 2) != 0) {
    throw cli::Failure(cli::kExitFile, what + ": not a minisign Ed25519 public key");
  }
  PublicKey key;
  std::memcpy(key.id.data(), blob.key_id, 8);
  std::memcpy(key.key.data(), blob.key, 32);
  return key;
}

// Fills the blob, computes the checksum and only then encrypts, because the checksum is itself
// inside the encrypted part. The returned text holds the secret, so wiping it is left to the
// caller.
std::string format_secret_key(const SecretKey& key, std::string_view passphrase) {
  ensure_sodium();
  Wiped<SecretKeyBlob> w;
  SecretKeyBlob& blob = w.value;
  std::memcpy(blob.sig_alg, kSigAlg, 2);
  std::memcpy(blob.chk_alg, kChkAlg, 2);
  std::memcpy(blob.key_id, key.id.data(), 8);
  std::memcpy(blob.secret, key.key.data(), 64);
  secret_checksum(blob, blob.checksum);
  if (passphrase.empty()) {
    std::memcpy(blob.kdf_alg, kKdfNone, 2);
  } else {
    std::memcpy(blob.kdf_alg, kKdfScrypt, 2);
    randombytes_buf(blob.kdf_salt, sizeof blob.kdf_salt);
    // The limits are stored in the file so that a reader can repeat the same derivation without
    // knowing these constants.
    store_le64(blob.kdf_opslimit, crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE);
    store_le64(blob.kdf_memlimit, crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE);
    xor_with_scrypt(blob, passphrase, "new secret key");
  }
  std::string text =
      std::string(kUntrusted) + (passphrase.empty() ? "minisign secret key (not encrypted)\n"
                                                    : "minisign encrypted secret key\n");
  std::string b64 = to_base64(&blob, sizeof blob);
  text += b64;
  sodium_memzero(b64.data(), b64.size());
  text += "\n";
  return text;
}

namespace {
// Decodes and checks the tags only; the key part may still be encrypted afterwards. The tags lie
// in the 54 clear bytes, so secret_key_is_encrypted can answer without a passphrase.
void load_blob(std::string_view text, SecretKeyBlob& blob, const std::string& what) {
  if (!from_base64(key_line(text, what), &blob, sizeof blob) ||
      std::memcmp(blob.sig_alg, kSigAlg, 2) != 0 || std::memcmp(blob.chk_alg, kChkAlg, 2) != 0 ||
      (std::memcmp(blob.kdf_alg, kKdfScrypt, 2) != 0 &&
       std::memcmp(blob.kdf_alg, kKdfNone, 2) != 0)) {
    throw cli::Failure(cli::kExitFile, what + ": not a minisign Ed25519 secret key");
  }
}
}  // namespace

bool secret_key_is_encrypted(std::string_view text, const std::string& what) {
  ensure_sodium();
  Wiped<SecretKeyBlob> w;
  load_blob(text, w.value, what);
  return std::memcmp(w.value.kdf_alg, kKdfScrypt, 2) == 0;
}

// `key` is written only after the checks have passed, so a failure leaves it as it was. The
// passphrase is ignored when the file is not encrypted.
void parse_secret_key(std::string_view text, std::string_view passphrase, SecretKey& key,
                      const std::string& what) {
  ensure_sodium();
  Wiped<SecretKeyBlob> w;
  SecretKeyBlob& blob = w.value;
  load_blob(text, blob, what);
  const bool encrypted = std::memcmp(blob.kdf_alg, kKdfScrypt, 2) == 0;
  if (encrypted) xor_with_scrypt(blob, passphrase, what);
  uint8_t sum[32];
  secret_checksum(blob, sum);
  // Older minisign writes an unencrypted key with a checksum of zeros.
  const uint8_t zeros[32] = {};
  // The zero form counts only without encryption; in an encrypted file the checksum is what
  // exposes a wrong passphrase.
  const bool sum_ok = sodium_memcmp(sum, blob.checksum, 32) == 0 ||
                      (!encrypted && sodium_memcmp(zeros, blob.checksum, 32) == 0);
  sodium_memzero(sum, sizeof sum);
  // Whatever the checksum, the key must be the one its seed gives.
  Wiped<std::array<uint8_t, 64>> derived;
  uint8_t pk[32];
  // The first 32 bytes of the secret are the seed, the last 32 the public key. Rebuilding all 64
  // from the seed catches a public half that does not belong to it, which a checksum of zeros
  // would let through.
  crypto_sign_seed_keypair(pk, derived.value.data(), blob.secret);
  if (!sum_ok || sodium_memcmp(derived.value.data(), blob.secret, 64) != 0) {
    throw cli::Failure(cli::kExitFile,
                       encrypted ? what + ": wrong passphrase for this secret key"
                                 : what + ": damaged secret key (checksum does not match)");
  }
  std::memcpy(key.id.data(), blob.key_id, 8);
  std::memcpy(key.key.data(), blob.secret, 64);
}

// Signs twice: first the hash of the data, then that signature's 64 bytes with the comment's text
// after them. The second ties the comment to this one signature, so it cannot be changed or moved
// to another. The untrusted comment is covered by neither.
std::string sign(const SecretKey& key, std::string_view data, std::string_view trusted_comment) {
  ensure_sodium();
  SignatureBlob blob;
  std::memcpy(blob.sig_alg, kSigAlgHashed, 2);
  std::memcpy(blob.key_id, key.id.data(), 8);
  auto hash = blake2b_512(data);
  crypto_sign_detached(blob.signature, nullptr, hash.data(), hash.size(), key.key.data());
  std::string global(reinterpret_cast<const char*>(blob.signature), 64);
  global += trusted_comment;
  uint8_t global_sig[64];
  crypto_sign_detached(global_sig, nullptr, reinterpret_cast<const unsigned char*>(global.data()),
                       global.size(), key.key.data());
  return std::string(kUntrusted) + "signature from zurin secret key " + key_id_hex(key.id) + "\n" +
         to_base64(&blob, sizeof blob) + "\n" + std::string(kTrusted) +
         std::string(trusted_comment) + "\n" + to_base64(global_sig, 64) + "\n";
}

// Checks run from form to content: line layout, base64 and lengths, tag, key id, data signature,
// comment signature. The first failure sets `reason` and ends the call; on success `reason` is
// left untouched. Lines after the fourth are ignored.
std::optional<Verified> verify(const PublicKey& key, std::string_view data,
                               std::string_view signature_file, std::string& reason) {
  ensure_sodium();
  auto lines = lines_of(signature_file);
  if (lines.size() < 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted) {
    reason = "not a minisign signature file";
    return std::nullopt;
  }
  SignatureBlob blob;
  uint8_t global_sig[64];
  if (!from_base64(lines[1], &blob, sizeof blob) || !from_base64(lines[3], global_sig, 64)) {
    reason = "malformed signature (bad base64 or length)";
    return std::nullopt;
  }
  const bool hashed = std::memcmp(blob.sig_alg, kSigAlgHashed, 2) == 0;
  if (!hashed && std::memcmp(blob.sig_alg, kSigAlg, 2) != 0) {
    reason = "unknown signature algorithm";
    return std::nullopt;
  }
  // Compared before the signature so that a wrong key gets a message naming both ids. The id
  // itself is not signed, so a match proves nothing yet.
  if (std::memcmp(blob.key_id, key.id.data(), 8) != 0) {
    KeyId other;
    std::memcpy(other.data(), blob.key_id, 8);
    reason =
        "signed by key " + key_id_hex(other) + ", not by the trusted key " + key_id_hex(key.id);
    return std::nullopt;
  }
  int bad;
  if (hashed) {
    auto hash = blake2b_512(data);
    bad = crypto_sign_verify_detached(blob.signature, hash.data(), hash.size(), key.key.data());
  } else {
    bad = crypto_sign_verify_detached(blob.signature,
                                      reinterpret_cast<const unsigned char*>(data.data()),
                                      data.size(), key.key.data());
  }
  if (bad != 0) {
    reason = "signature does not match the data";
    return std::nullopt;
  }
  std::string_view comment = lines[2].substr(kTrusted.size());
  std::string global(reinterpret_cast<const char*>(blob.signature), 64);
  global += comment;
  if (crypto_sign_verify_detached(global_sig, reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0) {
    reason = "trusted comment signature does not match";
    return std::nullopt;
  }
  return Verified{std::string(comment)};
}

// Reads the id from the second line without verifying anything or looking at the tag. It tells
// which key the file names; only verify shows whether that key made it.
std::optional<KeyId> signature_key_id(std::string_view signature_file) {
  ensure_sodium();
  auto lines = lines_of(signature_file);
  SignatureBlob blob;
  if (lines.size() < 2 || !from_base64(lines[1], &blob, sizeof blob)) return std::nullopt;
  KeyId id;
  std::memcpy(id.data(), blob.key_id, 8);
  return id;
}

}  // namespace zurin::mirror
