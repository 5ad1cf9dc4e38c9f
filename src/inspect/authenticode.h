// src/inspect/authenticode.h
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zurin::inspect {

// What one Authenticode signature says about the file that carries it.
enum class SignatureState : uint8_t { unsigned_file, intact, file_changed, damaged };
// "unsigned", "intact", "file changed", "damaged": the words of every output.
const char *signature_state_name(SignatureState state);

// Where the byte ranges that an Authenticode digest leaves out lie in one PE file.
struct AuthenticodeLayout {
  uint64_t file_size = 0;
  uint64_t checksum_offset = 0;        // the optional header's 4-byte CheckSum
  uint64_t security_entry_offset = 0;  // the 8-byte security data-directory entry
  uint64_t cert_table_offset = 0;      // 0 and size 0 when there is no certificate table
  uint64_t cert_table_size = 0;
};

struct AuthenticodeOptions {
  std::string ca_file;  // empty: the chain up to a root is not checked
};

struct SignatureReport {
  SignatureState state = SignatureState::unsigned_file;
  bool nested = false;             // a signature nested in the first one's unsigned attributes
  std::string subject;             // the signer's subject, RFC 2253 order with ", " between parts: "CN=Bluefin Labs, O=Bluefin Labs"
  std::string issuer;              // the same form
  std::string digest_algorithm;    // "sha256", "sha1", ... as SpcIndirectDataContent names it
  std::string reason;              // why it is damaged or changed, in words; empty when intact
  bool chain_checked = false;      // --ca-file was given
  bool chain_trusted = false;      // the chain verified up to a root of ca_file
};

class AuthenticodeCheck {
 public:
  // cert_table: the whole certificate table as read from the file (layout.cert_table_size bytes).
  static AuthenticodeCheck parse(std::span<const uint8_t> cert_table, const AuthenticodeLayout &layout,
                                 const AuthenticodeOptions &options);
  AuthenticodeCheck(AuthenticodeCheck &&) noexcept;
  AuthenticodeCheck &operator=(AuthenticodeCheck &&) noexcept;
  ~AuthenticodeCheck();

  // The file's bytes in order from offset 0, in chunks of any size; the excluded ranges are skipped here.
  void update(uint64_t offset, std::span<const uint8_t> bytes);
  // One report per signature, the outer one first; a single unsigned_file report when there is none.
  std::vector<SignatureReport> finish();

 private:
  struct State;
  explicit AuthenticodeCheck(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zurin::inspect
