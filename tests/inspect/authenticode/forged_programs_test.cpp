// Forgeries that try to make a signature trusted, read as zurin scan reads
// a program (the PE reader, its layout and the check), each with the state
// and trust it must get; a genuinely trusted control; and Debian's signed
// EFI programs, whose roots are real.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "inspect/byte_source.h"
#include "inspect/pe_reader.h"
#include "signed_file.h"
#include "support/temp_dir.h"

namespace zurin::test {
namespace {

using inspect::SignatureReport;
using inspect::SignatureState;

std::vector<SignatureReport> read_signatures(const std::string& path,
                                             const inspect::AuthenticodeOptions& options) {
  inspect::FileSource source;
  EXPECT_EQ(source.open(path), "");
  inspect::PeReader reader;
  inspect::ReadOptions read_options;
  read_options.authenticode = options;
  const inspect::FileReport report = reader.read(source, read_options);
  EXPECT_TRUE(report.pe) << path << ": " << report.fault;
  return report.signatures;
}

struct Expected {
  SignatureState state;
  const char* trust;   // trust_text
  const char* reason;  // a part of the reason, "" when there is none
};

TEST(ForgedPrograms, NoForgeryIsTrusted) {
  if (fixture_dir().empty()) GTEST_SKIP() << skip_reason();
  const std::string dir = fixture_dir() + "/";
  const struct {
    const char* program;
    const char* ca;  // the trust store's file; "" for the system's bundle
    bool allow_sha1;
    std::vector<Expected> signatures;
  } cases[] = {
      // The control: a genuine signature chained to its root.
      {"sha256.exe", "ca.pem", false, {{SignatureState::intact, "trusted", ""}}},
      {"sha256.exe", "", false, {{SignatureState::intact, "chain: unknown root", ""}}},
      {"twin.exe", "ca.pem", false, {{SignatureState::intact, "chain: unknown root", ""}}},
      {"twin.exe", "", false, {{SignatureState::intact, "chain: unknown root", ""}}},
      {"moved-headers.exe",
       "ca.pem",
       false,
       {{SignatureState::damaged, "not checked", "lies inside the headers or a section"}}},
      {"moved-section.exe",
       "ca.pem",
       false,
       {{SignatureState::damaged, "not checked", "lies inside the headers or a section"}}},
      {"data-after.exe",
       "ca.pem",
       false,
       {{SignatureState::damaged, "not checked", "data after the signature"}}},
      {"nested-attacker.exe",
       "ca.pem",
       false,
       {{SignatureState::intact, "trusted", ""},
        {SignatureState::intact, "chain: unknown root", ""}}},
      {"md5.exe", "ca.pem", false, {{SignatureState::damaged, "not checked", "md5 is broken"}}},
      {"sha1.exe", "ca.pem", false, {{SignatureState::intact, "weak digest: sha1", ""}}},
      {"sha1.exe", "ca.pem", true, {{SignatureState::intact, "trusted", ""}}},
      {"expired.exe", "old-ca.pem", false, {{SignatureState::intact, "expired", ""}}},
      // Time-stamped while the certificate was valid.
      {"stamped.exe", "old-ca.pem", false, {{SignatureState::intact, "trusted", ""}}},
      // A time stamp whose authority does not chain counts for nothing.
      {"stamped.exe", "ca.pem", false, {{SignatureState::intact, "chain: unknown root", ""}}},
      {"second-entry.exe",
       "ca.pem",
       false,
       {{SignatureState::intact, "trusted", ""},
        {SignatureState::damaged, "not checked", "does not parse"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " with '" + c.ca + "'");
    inspect::AuthenticodeOptions options;
    if (*c.ca != '\0') options.trust.ca_file = dir + c.ca;
    options.allow_sha1 = c.allow_sha1;
    const std::vector<SignatureReport> reports = read_signatures(dir + c.program, options);
    ASSERT_EQ(reports.size(), c.signatures.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(reports[i].state, c.signatures[i].state) << reports[i].reason;
      EXPECT_EQ(inspect::trust_text(reports[i]), c.signatures[i].trust);
      EXPECT_EQ(reports[i].trusted, std::string(c.signatures[i].trust) == "trusted");
      EXPECT_NE(reports[i].reason.find(c.signatures[i].reason), std::string::npos)
          << reports[i].reason;
    }
  }
}

// A time stamp is read from the token, whatever its chain.
TEST(ForgedPrograms, TheTimeStampIsTheTokens) {
  if (fixture_dir().empty()) GTEST_SKIP() << skip_reason();
  inspect::AuthenticodeOptions options;
  options.trust.ca_file = fixture_dir() + "/old-ca.pem";
  const std::vector<SignatureReport> stamped =
      read_signatures(fixture_dir() + "/stamped.exe", options);
  ASSERT_EQ(stamped.size(), 1u);
  EXPECT_EQ(stamped[0].timestamp, "2020-06-01T00:00:00Z");
  EXPECT_TRUE(stamped[0].timestamp_verified);
  EXPECT_EQ(read_signatures(fixture_dir() + "/expired.exe", options)[0].timestamp, "");
}

// Debian's signed EFI programs, as scripts/install-deps.sh unpacks them.
std::string efi_dir() {
#ifdef ZURIN_SIGNED_EFI_DIR
  if (std::filesystem::exists(std::string(ZURIN_SIGNED_EFI_DIR) + "/shimx64.efi.signed")) {
    return ZURIN_SIGNED_EFI_DIR;
  }
#endif
  return "";
}

// The Debian Secure Boot CA: the vendor certificate that shim carries, found
// as the self-issued DER certificate of that name among its bytes.
std::string debian_ca_pem(const std::string& shim, TempDir& dir) {
  const Bytes bytes = read_file(shim);
  for (std::size_t at = 0; at + 4 < bytes.size(); ++at) {
    if (bytes[at] != 0x30 || bytes[at + 1] != 0x82) continue;
    const unsigned char* p = bytes.data() + at;
    X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(bytes.size() - at));
    if (certificate == nullptr) continue;
    char subject[256] = "";
    X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject);
    const bool found =
        std::string(subject) == "/CN=Debian Secure Boot CA" &&
        X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)) == 0;
    std::string pem;
    if (found) {
      pem = dir.file("debian-ca.pem");
      FILE* out = std::fopen(pem.c_str(), "w");
      if (out == nullptr || PEM_write_X509(out, certificate) != 1) pem.clear();
      if (out != nullptr) std::fclose(out);
    }
    X509_free(certificate);
    if (found) return pem;
  }
  return "";
}

TEST(SignedEfiPrograms, DebiansChainToItsSecureBootCa) {
  if (efi_dir().empty()) GTEST_SKIP() << "Debian's signed EFI programs are not unpacked";
  TempDir dir;
  const std::string ca = debian_ca_pem(efi_dir() + "/shimx64.efi.signed", dir);
  ASSERT_NE(ca, "");
  for (const char* program : {"gcdx64.efi.signed", "fwupdx64.efi.signed"}) {
    SCOPED_TRACE(program);
    inspect::AuthenticodeOptions with_ca;
    with_ca.trust.ca_file = ca;
    const std::vector<SignatureReport> trusted =
        read_signatures(efi_dir() + "/" + program, with_ca);
    ASSERT_EQ(trusted.size(), 1u);
    EXPECT_EQ(inspect::trust_text(trusted[0]), "trusted");
    EXPECT_EQ(trusted[0].issuer, "CN=Debian Secure Boot CA");
    const std::vector<SignatureReport> system = read_signatures(efi_dir() + "/" + program, {});
    EXPECT_EQ(inspect::trust_text(system[0]), "chain: unknown root");
  }
}

// shim is signed twice by Microsoft, each signature time-stamped; the first
// signing certificate expired on 2026-06-26. No Microsoft root is in the
// system's bundle, so neither chain verifies, and the time stamps are read
// as their tokens give them.
TEST(SignedEfiPrograms, ShimsTimeStampsAreRead) {
  if (efi_dir().empty()) GTEST_SKIP() << "Debian's signed EFI programs are not unpacked";
  const std::vector<SignatureReport> reports =
      read_signatures(efi_dir() + "/shimx64.efi.signed", {});
  ASSERT_EQ(reports.size(), 2u);
  for (const SignatureReport& r : reports) {
    EXPECT_EQ(r.state, SignatureState::intact) << r.reason;
    EXPECT_FALSE(r.trusted);
    EXPECT_FALSE(r.timestamp_verified);
  }
  EXPECT_EQ(reports[0].subject.rfind("CN=Microsoft Windows UEFI Driver Publisher", 0), 0u);
  EXPECT_EQ(reports[0].timestamp, "2026-05-13T10:06:13Z");
  EXPECT_EQ(reports[1].timestamp, "2026-05-13T10:06:14Z");
}

}  // namespace
}  // namespace zurin::test
