// The Authenticode check on programs compiled and signed by the build: the
// state of each signature, its digest algorithm, and its signer's names as
// OpenSSL's command line prints them.
#include "inspect/authenticode.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "signed_file.h"
#include "support/temp_dir.h"

namespace zurin::test {
namespace {

using inspect::AuthenticodeOptions;
using inspect::SignatureReport;
using inspect::SignatureState;

#define SKIP_WITHOUT_FIXTURES() \
  if (fixture_dir().empty()) GTEST_SKIP() << skip_reason()

std::string fixture(const std::string& name) { return fixture_dir() + "/" + name; }

// "subject=..." and "issuer=..." of a certificate, with the name options the
// reports promise to match.
struct Names {
  std::string subject, issuer;
};

Names names_from_pem(const std::string& pem) {
  const std::string text =
      command_output(openssl_path() + " x509 -in '" + pem +
                     "' -noout -subject -issuer -nameopt RFC2253,sep_comma_plus_space");
  Names names;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.rfind("subject=", 0) == 0) names.subject = line.substr(8);
    if (line.rfind("issuer=", 0) == 0) names.issuer = line.substr(7);
    at = end + 1;
  }
  return names;
}

// The outer signer's names by osslsigncode and openssl alone: the PKCS#7 blob
// extracted from the file, its certificates, the first one's names.
Names outer_signer_names(const std::string& program) {
  TempDir dir;
  const std::string der = dir.file("signature.der"), pem = dir.file("certs.pem");
  const std::string extract = osslsigncode_path() + " extract-signature -in '" + program +
                              "' -out '" + der + "' >/dev/null && " + openssl_path() +
                              " pkcs7 -inform DER -in '" + der + "' -print_certs -out '" + pem +
                              "' && echo ok";
  if (command_output(extract) != "ok\n") return {};
  return names_from_pem(pem);
}

struct Expected {
  SignatureState state;
  bool nested;
  const char* algorithm;
  const char* reason_part;  // a part of the reason; "" when there is none
};

struct ProgramCase {
  const char* file;
  std::vector<Expected> reports;
};

TEST(AuthenticodeFixtures, StateAlgorithmAndSignerOfEachSignature) {
  SKIP_WITHOUT_FIXTURES();
  const ProgramCase cases[] = {
      {"plain64.exe", {{SignatureState::unsigned_file, false, "", ""}}},
      {"sha256.exe", {{SignatureState::intact, false, "sha256", ""}}},
      {"sha1.exe", {{SignatureState::intact, false, "sha1", ""}}},
      {"nested.exe",
       {{SignatureState::intact, false, "sha1", ""}, {SignatureState::intact, true, "sha256", ""}}},
      {"changed.exe", {{SignatureState::file_changed, false, "sha256", "sha256 digest differs"}}},
      {"damaged-signature.exe",
       {{SignatureState::damaged, false, "sha256", "signature over the signed attributes"}}},
      {"damaged-content.exe", {{SignatureState::damaged, false, "sha256", "messageDigest"}}},
  };
  const Names first_signer = names_from_pem(fixture("signer.pem"));
  const Names second_signer = names_from_pem(fixture("second.pem"));
  ASSERT_EQ(first_signer.subject, "CN=Bluefin Labs, O=Bluefin Labs");
  // RFC 2253 escapes the comma and writes each byte of UTF-8 as \XX.
  ASSERT_EQ(second_signer.subject,
            "CN=Zo\\C3\\AB \\C3\\96deg\\C3\\A5rd, O=Zo\\C3\\AB \\C3\\96deg\\C3\\A5rd\\, Ltd, C=SE");

  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<SignatureReport> reports = check_file(load_signed_file(fixture(c.file)));
    ASSERT_EQ(reports.size(), c.reports.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
      SCOPED_TRACE(i);
      const SignatureReport& r = reports[i];
      EXPECT_EQ(r.state, c.reports[i].state) << r.reason;
      EXPECT_EQ(r.nested, c.reports[i].nested);
      EXPECT_EQ(r.digest_algorithm, c.reports[i].algorithm);
      EXPECT_NE(r.reason.find(c.reports[i].reason_part), std::string::npos) << r.reason;
      EXPECT_EQ(r.reason.empty(),
                r.state == SignatureState::intact || r.state == SignatureState::unsigned_file);
      // The test roots are in no system store.
      EXPECT_FALSE(r.trusted);
      if (r.state == SignatureState::unsigned_file) {
        EXPECT_EQ(r.subject, "");
        continue;
      }
      // The nested signature of nested.exe is the second signer's; every
      // outer one is checked against the blob osslsigncode extracts.
      const Names expected = r.nested ? second_signer : outer_signer_names(fixture(c.file));
      ASSERT_FALSE(expected.subject.empty());
      EXPECT_EQ(r.subject, expected.subject);
      EXPECT_EQ(r.issuer, expected.issuer);
    }
  }
}

// The nested signature lies in the outer one's unsigned attributes, which the
// outer signature does not cover: its own damage is its own.
TEST(AuthenticodeFixtures, ANestedSignatureIsCheckedOnItsOwn) {
  SKIP_WITHOUT_FIXTURES();
  SignedFile file = load_signed_file(fixture("nested.exe"));
  // The outer blob (30 82 HH LL) ends with the nested one, which ends with
  // its signer's RSA signature value.
  const std::size_t table = file.layout.cert_table_offset;
  const std::size_t der_end =
      table + 8 + 4 + (std::size_t{file.bytes[table + 10]} << 8 | file.bytes[table + 11]);
  file.bytes[der_end - 10] ^= 0x01;
  const std::vector<SignatureReport> reports = check_file(file);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].state, SignatureState::intact) << reports[0].reason;
  EXPECT_EQ(reports[1].state, SignatureState::damaged);
  EXPECT_TRUE(reports[1].nested);
  EXPECT_NE(reports[1].reason.find("signature over the signed attributes"), std::string::npos)
      << reports[1].reason;
}

TEST(AuthenticodeFixtures, AnyChunkingGivesTheSameDigest) {
  SKIP_WITHOUT_FIXTURES();
  for (const char* name : {"nested.exe", "changed.exe"}) {
    const SignedFile file = load_signed_file(fixture(name));
    const std::vector<SignatureReport> whole = check_file(file, file.bytes.size());
    // 1 and 3 split the 4-byte CheckSum and the 8-byte directory entry.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(name) + " in chunks of " + std::to_string(chunk));
      const std::vector<SignatureReport> reports = check_file(file, chunk);
      ASSERT_EQ(reports.size(), whole.size());
      for (std::size_t i = 0; i < reports.size(); ++i) EXPECT_EQ(reports[i].state, whole[i].state);
    }
  }
}

// Bytes the digest leaves out, those it covers on either side of them, and
// data after the certificate table.
TEST(AuthenticodeFixtures, WhichBytesTheDigestCovers) {
  SKIP_WITHOUT_FIXTURES();
  const SignedFile signed_file = load_signed_file(fixture("sha256.exe"));
  const inspect::AuthenticodeLayout& l = signed_file.layout;
  const struct {
    const char* what;
    uint64_t offset;
    SignatureState state;
  } cases[] = {
      {"first byte of the CheckSum", l.checksum_offset, SignatureState::intact},
      {"last byte of the CheckSum", l.checksum_offset + 3, SignatureState::intact},
      {"byte before the CheckSum", l.checksum_offset - 1, SignatureState::file_changed},
      {"byte after the CheckSum", l.checksum_offset + 4, SignatureState::file_changed},
      {"byte before the security entry", l.security_entry_offset - 1, SignatureState::file_changed},
      {"byte after the security entry", l.security_entry_offset + 8, SignatureState::file_changed},
      {"last byte before the table", l.cert_table_offset - 1, SignatureState::file_changed},
      {"first byte of the file", 0, SignatureState::file_changed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SignedFile file = signed_file;
    file.bytes[c.offset] ^= 0x20;
    const std::vector<SignatureReport> reports = check_file(file);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].state, c.state) << reports[0].reason;
  }

  // The table ends the file: bytes after it are not covered by the digest,
  // so the signature is damaged whatever they are.
  SignedFile longer = signed_file;
  longer.bytes.push_back(0);
  longer.layout.file_size += 1;
  const std::vector<SignatureReport> after = check_file(longer);
  EXPECT_EQ(after[0].state, SignatureState::damaged);
  EXPECT_NE(after[0].reason.find("not the end of the file: 1 bytes follow"), std::string::npos)
      << after[0].reason;

  // A file read short of the size its headers were read with.
  const std::span<const uint8_t> all(signed_file.bytes);
  const inspect::AuthenticodeLayout& layout = signed_file.layout;
  auto check = inspect::AuthenticodeCheck::parse(
      all.subspan(layout.cert_table_offset, layout.cert_table_size), layout, {});
  check.update(0, all.first(all.size() - 8));
  const std::vector<SignatureReport> short_read = check.finish();
  EXPECT_EQ(short_read[0].state, SignatureState::file_changed);
  EXPECT_NE(short_read[0].reason.find("bytes, not the"), std::string::npos) << short_read[0].reason;
}

TEST(AuthenticodeFixtures, BytesOutOfOrderAreNotTakenAsTheFile) {
  SKIP_WITHOUT_FIXTURES();
  const SignedFile file = load_signed_file(fixture("sha256.exe"));
  const std::span<const uint8_t> all(file.bytes);
  auto check = inspect::AuthenticodeCheck::parse(
      all.subspan(file.layout.cert_table_offset, file.layout.cert_table_size), file.layout, {});
  check.update(0, all.first(100));
  check.update(200, all.subspan(200));  // 100 bytes skipped
  const std::vector<SignatureReport> reports = check.finish();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].state, SignatureState::file_changed);
  EXPECT_NE(reports[0].reason.find("not read in order"), std::string::npos) << reports[0].reason;
  // finish is idempotent.
  EXPECT_EQ(check.finish()[0].reason, reports[0].reason);
}

TEST(AuthenticodeFixtures, ChainUpToTheRootsOfTheCaFile) {
  SKIP_WITHOUT_FIXTURES();
  const struct {
    const char* program;
    std::string ca_file;
    inspect::ChainState chain;
  } cases[] = {
      {"sha256.exe", fixture("ca.pem"), inspect::ChainState::verified},
      {"nested.exe", fixture("ca.pem"), inspect::ChainState::verified},
      // Through the intermediate CA that the signature carries.
      {"intermediate.exe", fixture("ca.pem"), inspect::ChainState::verified},
      {"sha256.exe", fixture("other-ca.pem"), inspect::ChainState::unknown_root},
      // The system's bundle has no test root.
      {"sha256.exe", "", inspect::ChainState::unknown_root},
      // A certificate for TLS servers does not sign code.
      {"server-auth.exe", fixture("ca.pem"), inspect::ChainState::not_for_code_signing},
      {"sha256.exe", fixture("no-such-file.pem"), inspect::ChainState::invalid},
      // The signer itself is no root.
      {"sha256.exe", fixture("signer.pem"), inspect::ChainState::unknown_root},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " with " + c.ca_file);
    AuthenticodeOptions options;
    options.trust.ca_file = c.ca_file;
    for (const SignatureReport& r :
         check_file(load_signed_file(fixture(c.program)), 65536, options)) {
      EXPECT_EQ(r.state, SignatureState::intact);
      EXPECT_EQ(r.chain, c.chain) << inspect::trust_text(r);
      // nested.exe's outer signature has a SHA-1 digest.
      EXPECT_EQ(r.trusted, c.chain == inspect::ChainState::verified && !r.weak_digest);
    }
  }
}

// Threads of a scan check files at once, each with the CA file loaded; here
// two CA files take turns, so that each thread loads them again and again.
TEST(AuthenticodeFixtures, ChecksOnSeveralThreadsWithCaFiles) {
  SKIP_WITHOUT_FIXTURES();
  const SignedFile file = load_signed_file(fixture("nested.exe"));
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const bool own_ca = (i + t) % 2 == 0;
        AuthenticodeOptions options;
        options.trust.ca_file = fixture(own_ca ? "ca.pem" : "other-ca.pem");
        for (const SignatureReport& r : check_file(file, 65536, options)) {
          const bool verified = r.chain == inspect::ChainState::verified;
          if (r.state != SignatureState::intact || verified != own_ca) ++wrong[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int n : wrong) EXPECT_EQ(n, 0);
}

}  // namespace
}  // namespace zurin::test
