// A stand-in for the Authenticode check until the OpenSSL one is built: a
// file without a certificate table is unsigned; one with a table is reported
// damaged, since nothing here can vouch for its signature.
#include "inspect/authenticode.h"

namespace zurin::inspect {

const char *signature_state_name(SignatureState state) {
  switch (state) {
    case SignatureState::unsigned_file: return "unsigned";
    case SignatureState::intact: return "intact";
    case SignatureState::file_changed: return "file changed";
    case SignatureState::damaged: return "damaged";
  }
  return "damaged";
}

struct AuthenticodeCheck::State {
  bool has_table = false;
};

AuthenticodeCheck::AuthenticodeCheck(std::unique_ptr<State> state) : state_(std::move(state)) {}
AuthenticodeCheck::AuthenticodeCheck(AuthenticodeCheck &&) noexcept = default;
AuthenticodeCheck &AuthenticodeCheck::operator=(AuthenticodeCheck &&) noexcept = default;
AuthenticodeCheck::~AuthenticodeCheck() = default;

AuthenticodeCheck AuthenticodeCheck::parse(std::span<const uint8_t> cert_table,
                                           const AuthenticodeLayout &layout,
                                           const AuthenticodeOptions &) {
  auto state = std::make_unique<State>();
  state->has_table = layout.cert_table_size != 0 || !cert_table.empty();
  return AuthenticodeCheck(std::move(state));
}

void AuthenticodeCheck::update(uint64_t, std::span<const uint8_t>) {}

std::vector<SignatureReport> AuthenticodeCheck::finish() {
  SignatureReport report;
  if (state_->has_table) {
    report.state = SignatureState::damaged;
    report.reason = "signature checking not built";
  }
  return {report};
}

}  // namespace zurin::inspect
