// The Authenticode check of one file: the certificate table's entries, each
// signature checked on its own (certificate_table.h, signed_data.h), and one
// streamed digest of the file per algorithm that the signatures name.
//
// The digest covers every byte of the file but three ranges: the optional
// header's CheckSum (4 bytes), the security data-directory entry (8 bytes)
// and the certificate table itself, which ends the file and follows every
// section's raw data (its place is checked before anything is hashed).
//
// Nothing here throws or aborts on a hostile input: every failure becomes a
// damaged report with one reason. The only exception that can leave is
// std::bad_alloc from the standard containers.
#include "inspect/authenticode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "inspect/certificate_table.h"
#include "inspect/openssl_owners.h"
#include "inspect/signed_data.h"
#include "inspect/trust_store.h"

namespace zurin::inspect {

namespace {

// A certificate table holds one signature, now and then a few; a table with
// more is read up to this many and reported as damaged beyond them, which
// bounds the digests that one file costs.
constexpr std::size_t kMaxSignatures = 16;

// The Authenticode digest of the file with one algorithm.
struct DigestStream {
  int nid = 0;
  MdCtxPtr context;
  std::array<uint8_t, EVP_MAX_MD_SIZE> value{};
  unsigned int value_size = 0;
  bool ok = false;  // every update and the final step succeeded
};

SignedDataCheck damaged(std::string reason, bool nested = false) {
  SignedDataCheck check;
  check.report.state = SignatureState::damaged;
  check.report.nested = nested;
  check.report.reason = std::move(reason);
  return check;
}

}  // namespace

const char* signature_state_name(SignatureState state) {
  switch (state) {
    case SignatureState::unsigned_file: return "unsigned";
    case SignatureState::intact: return "intact";
    case SignatureState::file_changed: return "file changed";
    case SignatureState::damaged: return "damaged";
  }
  return "damaged";
}

int signature_state_rank(SignatureState state) {
  switch (state) {
    case SignatureState::unsigned_file: return 0;
    case SignatureState::intact: return 1;
    case SignatureState::file_changed: return 2;
    case SignatureState::damaged: return 3;
  }
  return 3;
}

std::string trust_text(const SignatureReport& r) {
  if (r.state != SignatureState::intact) return "not checked";
  switch (r.chain) {
    case ChainState::not_checked: return "not checked";
    case ChainState::verified: return r.trusted ? "trusted" : "weak digest: " + r.digest_algorithm;
    case ChainState::unknown_root: return "chain: unknown root";
    case ChainState::expired: return "expired";
    case ChainState::not_for_code_signing: return "not for code signing";
    case ChainState::invalid: return "chain: " + r.chain_reason;
  }
  return "not checked";
}

struct AuthenticodeCheck::State {
  AuthenticodeLayout layout;
  AuthenticodeOptions options;
  std::vector<SignedDataCheck> signatures;
  std::vector<DigestStream> streams;
  // The ranges the digest leaves out, [begin, end), sorted and apart.
  std::vector<std::pair<uint64_t, uint64_t>> excluded;
  uint64_t next_offset = 0;
  bool out_of_order = false;
  uint64_t out_of_order_offset = 0;
  bool finished = false;
  std::vector<SignatureReport> reports;

  void read_table(std::span<const uint8_t> table);
  void add(SignedDataCheck check);
  int stream_for(int nid);
  void hash(std::span<const uint8_t> bytes);
  void decide(SignedDataCheck& signature) const;
};

void AuthenticodeCheck::State::read_table(std::span<const uint8_t> table) {
  const std::string capped =
      "more than " + std::to_string(kMaxSignatures) + " signatures: the rest are not read";
  for (const TableEntry& entry : walk_certificate_table(table, kMaxSignatures)) {
    if (signatures.size() >= kMaxSignatures) return add(damaged(capped));
    if (!entry.damage.empty()) {
      add(damaged(entry.damage));
      continue;
    }
    SignedDataCheck outer = check_signed_data(entry.der, false, options);
    std::vector<std::optional<std::vector<uint8_t>>> nested = std::move(outer.nested);
    add(std::move(outer));
    for (const std::optional<std::vector<uint8_t>>& der : nested) {
      if (signatures.size() >= kMaxSignatures) return add(damaged(capped, true));
      add(der ? check_signed_data(*der, true, options)
              : damaged("a nested signature is not a PKCS#7 ContentInfo", true));
    }
  }
}

void AuthenticodeCheck::State::add(SignedDataCheck check) {
  if (check.awaits_digest) {
    const int stream = stream_for(check.digest_nid);
    if (stream < 0) {
      check.awaits_digest = false;
      check.report.state = SignatureState::damaged;
      check.report.reason = "the file digest cannot be computed";
    }
  }
  signatures.push_back(std::move(check));
}

// One digest of the file per algorithm, whatever the number of signatures
// that name it.
int AuthenticodeCheck::State::stream_for(int nid) {
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (streams[i].nid == nid) return static_cast<int>(i);
  }
  DigestStream stream;
  stream.nid = nid;
  stream.context.reset(EVP_MD_CTX_new());
  if (!stream.context ||
      EVP_DigestInit_ex(stream.context.get(), EVP_get_digestbynid(nid), nullptr) != 1) {
    return -1;
  }
  stream.ok = true;
  streams.push_back(std::move(stream));
  return static_cast<int>(streams.size() - 1);
}

void AuthenticodeCheck::State::hash(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  for (DigestStream& stream : streams) {
    if (stream.ok && EVP_DigestUpdate(stream.context.get(), bytes.data(), bytes.size()) != 1) {
      stream.ok = false;
    }
  }
}

// The state of a signature that awaited the file digest, and whether it may
// be trusted.
void AuthenticodeCheck::State::decide(SignedDataCheck& signature) const {
  SignatureReport& report = signature.report;
  if (signature.awaits_digest) {
    const DigestStream* stream = nullptr;
    for (const DigestStream& s : streams) {
      if (s.nid == signature.digest_nid) stream = &s;
    }
    if (out_of_order) {
      report.state = SignatureState::file_changed;
      report.reason = "the file's bytes were not read in order (offset " +
                      std::to_string(out_of_order_offset) + " came where " +
                      std::to_string(next_offset) + " was due)";
    } else if (next_offset != layout.file_size) {
      report.state = SignatureState::file_changed;
      report.reason = "the file has " + std::to_string(next_offset) + " bytes, not the " +
                      std::to_string(layout.file_size) + " its headers were read with";
    } else if (stream == nullptr || !stream->ok) {
      report.state = SignatureState::damaged;
      report.reason = "the file digest could not be computed";
    } else if (stream->value_size != signature.expected_size ||
               std::memcmp(stream->value.data(), signature.expected.data(),
                           signature.expected_size) != 0) {
      report.state = SignatureState::file_changed;
      report.reason =
          "the file's " + report.digest_algorithm + " digest differs from the signed one";
    } else {
      report.state = SignatureState::intact;
      report.reason.clear();
    }
  }
  if (report.state != SignatureState::intact) report.chain = ChainState::not_checked;
  report.trusted = report.state == SignatureState::intact && report.chain == ChainState::verified &&
                   (!report.weak_digest || options.allow_sha1);
}

AuthenticodeCheck::AuthenticodeCheck(std::unique_ptr<State> state) : state_(std::move(state)) {}
AuthenticodeCheck::AuthenticodeCheck(AuthenticodeCheck&&) noexcept = default;
AuthenticodeCheck& AuthenticodeCheck::operator=(AuthenticodeCheck&&) noexcept = default;
AuthenticodeCheck::~AuthenticodeCheck() = default;

AuthenticodeCheck AuthenticodeCheck::parse(std::span<const uint8_t> cert_table,
                                           const AuthenticodeLayout& layout,
                                           const AuthenticodeOptions& options) {
  auto state = std::make_unique<State>();
  state->layout = layout;
  state->options = options;
  if (layout.cert_table_size == 0) return AuthenticodeCheck(std::move(state));

  const ErrorQueueMark mark;
  if (std::string problem = certificate_table_problem(layout); !problem.empty()) {
    state->add(damaged(std::move(problem)));
  } else if (cert_table.size() != layout.cert_table_size) {
    state->add(damaged("the certificate table was given as " + std::to_string(cert_table.size()) +
                       " bytes, not the " + std::to_string(layout.cert_table_size) +
                       " of its directory entry"));
  } else {
    state->read_table(cert_table);
  }
  if (!state->streams.empty()) {
    state->excluded = {
        {layout.checksum_offset, layout.checksum_offset + 4},
        {layout.security_entry_offset, layout.security_entry_offset + 8},
        {layout.cert_table_offset, layout.cert_table_offset + layout.cert_table_size}};
  }
  return AuthenticodeCheck(std::move(state));
}

void AuthenticodeCheck::update(uint64_t offset, std::span<const uint8_t> bytes) {
  State& s = *state_;
  if (s.finished || s.streams.empty() || s.out_of_order || bytes.empty()) return;
  if (offset != s.next_offset) {
    s.out_of_order = true;
    s.out_of_order_offset = offset;
    return;
  }
  // Hash the parts of [offset, end) outside the excluded ranges, which are
  // sorted and do not overlap (the layout was checked in parse).
  const uint64_t end = offset + bytes.size();
  uint64_t at = offset;
  for (const auto& [begin, stop] : s.excluded) {
    if (stop <= at) continue;
    if (begin >= end) break;
    if (begin > at) s.hash(bytes.subspan(at - offset, begin - at));
    at = std::min(stop, end);
  }
  if (at < end) s.hash(bytes.subspan(at - offset));
  s.next_offset = end;
}

std::vector<SignatureReport> AuthenticodeCheck::finish() {
  State& s = *state_;
  if (s.finished) return s.reports;
  s.finished = true;
  for (DigestStream& stream : s.streams) {
    if (stream.ok &&
        EVP_DigestFinal_ex(stream.context.get(), stream.value.data(), &stream.value_size) != 1) {
      stream.ok = false;
    }
    stream.context.reset();
  }
  for (SignedDataCheck& signature : s.signatures) {
    s.decide(signature);
    s.reports.push_back(std::move(signature.report));
  }
  if (s.reports.empty()) s.reports.push_back(SignatureReport{});
  s.signatures.clear();
  s.streams.clear();
  return s.reports;
}

}  // namespace zurin::inspect
