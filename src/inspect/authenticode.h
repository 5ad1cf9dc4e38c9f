// Authenticode signatures of PE files, checked as Windows checks them: the
// certificate table's place and form, each signature's PKCS#7 SignedData,
// the digest of the file it covers, and its signer's chain up to a root of a
// trust store, with the code-signing purpose.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zurin::inspect {

// What one Authenticode signature says about the file that carries it.
enum class SignatureState : uint8_t { unsigned_file, intact, file_changed, damaged };
// "unsigned", "intact", "file changed", "damaged": the words of every output.
const char* signature_state_name(SignatureState state);
// How much worse a state is than another: damaged > file changed > intact.
int signature_state_rank(SignatureState state);

// Whether a signer's certificate chains up to a root of the trust store.
enum class ChainState : uint8_t {
  not_checked,           // the signature is not intact: its chain says nothing
  verified,              // up to a root, every certificate valid, for code signing
  unknown_root,          // no root of the store issued the chain
  expired,               // a certificate is out of its validity at the time checked
  not_for_code_signing,  // the signer's (or a CA's) extended key usage excludes it
  invalid,               // any other fault; SignatureReport::chain_reason says which
};

// Where the roots come from. Both empty: the system's CA bundle and folder
// (OpenSSL's default paths). Either given: only what it names.
struct TrustStore {
  std::string ca_file;  // PEM certificates
  std::string ca_dir;   // a folder hashed as `openssl rehash` does
};

struct AuthenticodeOptions {
  TrustStore trust;
  bool allow_sha1 = false;  // a SHA-1 file digest may be trusted
  // The time that "now" is for the chains; the clock when not given.
  std::optional<std::time_t> now;
};

struct SignatureReport {
  SignatureState state = SignatureState::unsigned_file;
  bool nested = false;  // in another signature's unsigned attributes
  // The signer's names, RFC 2253 order with ", " between parts:
  // "CN=Bluefin Labs, O=Bluefin Labs".
  std::string subject;
  std::string issuer;
  std::string digest_algorithm;  // "sha256", "sha1", ... as SpcIndirectDataContent names it
  std::string reason;            // why it is damaged or changed, in words; empty when intact
  bool weak_digest = false;      // intact with a SHA-1 file digest
  ChainState chain = ChainState::not_checked;
  std::string chain_reason;  // the verifier's words for ChainState::invalid
  // The time of a countersignature (Authenticode or RFC 3161) whose
  // signature covers this one's, as "2026-05-13T08:43:37Z"; empty when none.
  std::string timestamp;
  bool timestamp_verified = false;  // its signer chains to a root, for time stamping
  // Intact, the chain verified, and the digest strong (or SHA-1 allowed):
  // the only state in which a signer may be named as trusted.
  bool trusted = false;
};

// "trusted", or why not: "chain: unknown root", "expired", "not for code
// signing", "weak digest: sha1", "not checked", "chain: <reason>".
std::string trust_text(const SignatureReport& report);

// Where the parts of one PE file lie that decide where its certificate table
// may be, and which byte ranges an Authenticode digest leaves out.
struct AuthenticodeLayout {
  uint64_t file_size = 0;
  uint64_t checksum_offset = 0;        // the optional header's 4-byte CheckSum
  uint64_t security_entry_offset = 0;  // the 8-byte security data-directory entry
  uint64_t cert_table_offset = 0;      // 0 and size 0 when there is no certificate table
  uint64_t cert_table_size = 0;
  // The end of the headers and of every section's raw data: the table lies
  // at or after it, so that no byte a section maps escapes the digest.
  uint64_t image_end = 0;
};

class AuthenticodeCheck {
 public:
  // cert_table: the whole certificate table as read from the file
  // (layout.cert_table_size bytes).
  static AuthenticodeCheck parse(std::span<const uint8_t> cert_table,
                                 const AuthenticodeLayout& layout,
                                 const AuthenticodeOptions& options);
  AuthenticodeCheck(AuthenticodeCheck&&) noexcept;
  AuthenticodeCheck& operator=(AuthenticodeCheck&&) noexcept;
  ~AuthenticodeCheck();

  // The file's bytes in order from offset 0, in chunks of any size; the
  // excluded ranges are skipped here.
  void update(uint64_t offset, std::span<const uint8_t> bytes);
  // One report per signature, the first entry's outer one first; a single
  // unsigned_file report when there is none.
  std::vector<SignatureReport> finish();

 private:
  struct State;
  explicit AuthenticodeCheck(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Why the trust store cannot be used ("cannot read the CA file ..."), or ""
// when it loads. Commands ask before they read a file, so that a wrong path
// is one message rather than an untrusted answer for every program.
std::string trust_store_problem(const TrustStore& trust);

}  // namespace zurin::inspect
