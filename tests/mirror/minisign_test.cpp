// Key and signature files: round trips, the legacy form, and every way a
// signature or key file can be wrong. Interop with the minisign program is
// tested end to end in mirror_cases.py.
#include "mirror/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "failure.h"

namespace zurin::mirror {
namespace {

// Every KeyPair is freshly generated, so two of them in one test have different keys.
struct KeyPair {
  SecretKey secret;
  PublicKey pub;
  KeyPair() { generate_key_pair(secret, pub); }
};

// The length macro counts the closing NUL that sodium_bin2base64 writes: 64 bytes give 88
// characters and the NUL, 89 in all. The resize drops that last byte, or it would end up inside
// the signature file.
std::string b64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A signature in minisign's legacy form ("Ed": over the data itself).
std::string legacy_signature(const KeyPair& k, const std::string& data,
                             const std::string& comment) {
  // The blob holds the algorithm mark, the key id and the signature, in that order.
  std::string blob = "Ed" + std::string(k.secret.id.begin(), k.secret.id.end());
  unsigned char sig[64];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), k.secret.key.data());
  blob.append(reinterpret_cast<const char*>(sig), 64);
  // The second signature covers the first signature's raw bytes followed by the trusted comment.
  // That ties the comment to this one signature, so neither can be swapped without the other.
  std::string global = std::string(reinterpret_cast<const char*>(sig), 64) + comment;
  unsigned char gsig[64];
  crypto_sign_detached(gsig, nullptr, reinterpret_cast<const unsigned char*>(global.data()),
                       global.size(), k.secret.key.data());
  return "untrusted comment: legacy\n" + b64(blob) + "\ntrusted comment: " + comment + "\n" +
         b64(std::string(reinterpret_cast<const char*>(gsig), 64)) + "\n";
}

TEST(Minisign, KeyFilesRoundTrip) {
  KeyPair k;
  PublicKey pub = parse_public_key(format_public_key(k.pub), "pub");
  EXPECT_EQ(pub.id, k.pub.id);
  EXPECT_EQ(pub.key, k.pub.key);
  // An empty password makes a key file that is not encrypted, and the same empty password reads it
  // back.
  std::string text = format_secret_key(k.secret, "");
  EXPECT_FALSE(secret_key_is_encrypted(text, "key"));
  SecretKey back;
  parse_secret_key(text, "", back, "key");
  EXPECT_EQ(back.key, k.secret.key);
  // The public half is taken from the parsed secret key, so it must match the pair it came from.
  EXPECT_EQ(back.public_key().key, k.pub.key);
}

TEST(Minisign, SignaturesVerifyInBothForms) {
  KeyPair k;
  const std::string data = "{\"versions\": []}\n";
  std::string reason;
  auto v = verify(k.pub, data, sign(k.secret, data, "timestamp:1\tfile:index.json"), reason);
  // Stops the test on failure, because the next line dereferences v.
  ASSERT_TRUE(v) << reason;
  EXPECT_EQ(v->trusted_comment, "timestamp:1\tfile:index.json");
  EXPECT_TRUE(verify(k.pub, data, legacy_signature(k, data, "old"), reason)) << reason;
}

TEST(Minisign, WrongSignaturesAreRefusedWithAReason) {
  KeyPair k, other;
  const std::string data = "published data";
  const std::string good = sign(k.secret, data, "comment");
  std::string tampered_comment = good;
  // In the label lines a colon follows the word, so the search lands on the comment text itself.
  // Only the case of one letter changes and the length stays the same, which leaves the comment's
  // signature as the thing that must catch it.
  tampered_comment.replace(tampered_comment.find("comment\n"), 7, "Comment");
  std::string bad_base64 = good;
  // Puts a character outside the base64 alphabet into the second line, the one that holds the
  // signature blob.
  bad_base64[good.find('\n') + 5] = '!';
  const struct {
    const char* what;
    PublicKey key;
    std::string data, signature;
  } cases[] = {
      {"other data", k.pub, data + "!", good},
      {"other key", other.pub, data, good},
      {"trusted comment changed", k.pub, data, tampered_comment},
      {"bad base64", k.pub, data, bad_base64},
      {"truncated file", k.pub, data, good.substr(0, good.size() / 2)},
      {"empty file", k.pub, data, ""},
      {"legacy over other data", k.pub, data + "!", legacy_signature(k, data, "c")},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that a reason left by an earlier case cannot satisfy the check
    // below.
    std::string reason;
    EXPECT_FALSE(verify(c.key, c.data, c.signature, reason)) << c.what;
    EXPECT_FALSE(reason.empty()) << c.what;
  }
  // Same key id, other key: the signature itself fails, not only the id.
  PublicKey forged = other.pub;
  forged.id = k.pub.id;
  std::string reason;
  EXPECT_FALSE(verify(forged, data, good, reason));
}

TEST(Minisign, MalformedKeyFilesAreRefused) {
  KeyPair k;
  const std::string pub = format_public_key(k.pub);
  const std::string sec = format_secret_key(k.secret, "");
  // In turn: an empty file, a comment with no key line, a key line cut short, and a secret key
  // where a public one is due.
  for (const std::string& text : {std::string(""), std::string("untrusted comment: x\n"),
                                  pub.substr(0, pub.size() - 6) + "\n", sec}) {
    EXPECT_THROW(parse_public_key(text, "p"), cli::Failure);
  }
  SecretKey out;
  std::string damaged = sec;
  // Swapping one letter for another keeps the text valid base64, so decoding alone cannot notice
  // the damage. The choice between 'A' and 'B' makes sure the character really changes.
  damaged[damaged.size() - 10] = damaged[damaged.size() - 10] == 'A' ? 'B' : 'A';
  EXPECT_THROW(parse_secret_key(damaged, "", out, "k"), cli::Failure);
  EXPECT_THROW(parse_secret_key(pub, "", out, "k"), cli::Failure);
}

}  // namespace
}  // namespace zurin::mirror
