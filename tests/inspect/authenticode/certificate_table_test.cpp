// Certificate tables made by hand: the WIN_CERTIFICATE walk, the layout
// checks, and what comes of blobs that are not Authenticode signatures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspect/authenticode.h"
#include "signed_file.h"
#include "support/test_bytes.h"

namespace zurin::test {
namespace {

using inspect::AuthenticodeLayout;
using inspect::SignatureReport;
using inspect::SignatureState;

// One WIN_CERTIFICATE entry: `length` as its dwLength (the real one unless
// given), then the payload, padded to 8 bytes.
Bytes entry(uint16_t revision, uint16_t type, const Bytes& payload, uint32_t length = 0) {
  Bytes out;
  put_u32(out, length != 0 ? length : static_cast<uint32_t>(8 + payload.size()));
  put_u16(out, revision);
  put_u16(out, type);
  append(out, payload);
  out.resize((out.size() + 7) / 8 * 8, 0);
  return out;
}

Bytes signed_data_entry(const Bytes& der) { return entry(0x0200, 0x0002, der); }

// A file of 2 KiB of headers and sections in which only the three excluded
// ranges are placed, followed by `table`.
SignedFile synthetic_file(const Bytes& table) {
  SignedFile file;
  file.bytes.assign(2048, 0x5A);
  file.layout.checksum_offset = 0xD8;
  file.layout.security_entry_offset = 0x128;
  return with_table(file, table);
}

std::vector<SignatureReport> check_synthetic(const Bytes& table) {
  return check_file(synthetic_file(table));
}

TEST(CertificateTable, NoTableIsUnsigned) {
  const std::vector<SignatureReport> reports = check_synthetic({});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].state, SignatureState::unsigned_file);
  EXPECT_EQ(reports[0].reason, "");
  EXPECT_STREQ(inspect::signature_state_name(reports[0].state), "unsigned");
  EXPECT_STREQ(inspect::signature_state_name(SignatureState::file_changed), "file changed");
}

TEST(CertificateTable, MalformedTablesAreDamagedWithOneReason) {
  // A ContentInfo of type data: DER that parses as PKCS#7 but holds no
  // SignedData.
  const Bytes data_content_info = {0x30, 0x0F, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7,
                                   0x0D, 0x01, 0x07, 0x01, 0xA0, 0x02, 0x04, 0x00};
  const struct {
    const char* what;
    Bytes table;
    const char* reason;
  } cases[] = {
      {"length shorter than the header", entry(0x0200, 0x0002, Bytes(8, 1), 4),
       "shorter than its header"},
      {"zero length", Bytes(16, 0), "shorter than its header"},
      {"length past the table", entry(0x0200, 0x0002, Bytes(8, 1), 4000),
       "runs past the table's 16 bytes"},
      {"revision 1.0", entry(0x0100, 0x0002, data_content_info),
       "revision 0x0100, type 0x0002 is not"},
      {"an X.509 entry", entry(0x0200, 0x0001, Bytes(24, 7)),
       "revision 0x0200, type 0x0001 is not"},
      {"stray bytes short of a header", Bytes{1, 2, 3, 4, 5}, "only 5 bytes are left"},
      {"padding only", Bytes(7, 0), "holds no entry"},
      {"not DER", signed_data_entry(Bytes{0x30, 0x03, 0x02, 0x01}), "does not parse"},
      {"not a SignedData", signed_data_entry(data_content_info), "not a SignedData"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<SignatureReport> reports = check_synthetic(c.table);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].state, SignatureState::damaged);
    EXPECT_NE(reports[0].reason.find(c.reason), std::string::npos) << reports[0].reason;
  }
}

TEST(CertificateTable, LayoutsThatDoNotFitTheFileAreDamaged) {
  const Bytes table = entry(0x0200, 0x0002, Bytes(8, 1));
  const SignedFile good = synthetic_file(table);
  const struct {
    const char* what;
    AuthenticodeLayout layout;
    const char* reason;
  } cases[] = {
      {"table past the end",
       {good.layout.file_size, 0xD8, 0x128, good.layout.cert_table_offset + 8, table.size()},
       "runs past the end of the file"},
      {"table over the headers",
       {good.layout.file_size, 0xD8, 0x128, 0x100, table.size()},
       "overlaps the PE headers"},
      {"security entry before the CheckSum",
       {good.layout.file_size, 0xD8, 0xD0, 2048, table.size()},
       "before the CheckSum"},
      {"CheckSum past the end",
       {good.layout.file_size, ~uint64_t{0} - 2, 0x128, 2048, table.size()},
       "outside the file"},
      // Where Windows takes a table: after every section's raw data, on an
      // 8-byte boundary, and ending the file.
      {"table inside a section's raw data",
       {good.layout.file_size, 0xD8, 0x128, 2048, table.size(), 2049},
       "inside the headers or a section's raw data, which end at offset 2049"},
      {"table not on a boundary",
       {good.layout.file_size, 0xD8, 0x128, 2044, table.size() - 4, 2044},
       "not start on an 8-byte boundary"},
      {"bytes after the table",
       {good.layout.file_size, 0xD8, 0x128, 2048, table.size() - 8, 2048},
       "not the end of the file: 8 bytes follow it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto check = inspect::AuthenticodeCheck::parse(table, c.layout, {});
    check.update(0, good.bytes);
    const std::vector<SignatureReport> reports = check.finish();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].state, SignatureState::damaged);
    EXPECT_NE(reports[0].reason.find(c.reason), std::string::npos) << reports[0].reason;
  }
  // The table handed over must be the one the layout names.
  auto check = inspect::AuthenticodeCheck::parse(std::span(table).first(8), good.layout, {});
  const std::vector<SignatureReport> reports = check.finish();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].reason.find("given as 8 bytes"), std::string::npos) << reports[0].reason;
}

// The PKCS#7 blob of a real signature, without its WIN_CERTIFICATE header
// and padding.
Bytes signature_der(const SignedFile& file) {
  const Bytes table = table_of(file);
  // A DER SEQUENCE with a two-byte length: 30 82 HH LL.
  const std::size_t size = 4 + (std::size_t{table[10]} << 8 | table[11]);
  return Bytes(table.begin() + 8, table.begin() + 8 + static_cast<std::ptrdiff_t>(size));
}

TEST(CertificateTable, EntriesAreWalkedOnEightByteBoundaries) {
  if (fixture_dir().empty()) GTEST_SKIP() << skip_reason();
  const SignedFile file = load_signed_file(fixture_dir() + "/sha256.exe");
  const Bytes der = signature_der(file);

  // An entry of 13 bytes takes 16; the signature after it is still found.
  const Bytes table = concat({entry(0x0200, 0x0001, Bytes(5, 9)), signed_data_entry(der)});
  std::vector<SignatureReport> reports = check_file(with_table(file, table));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].state, SignatureState::damaged);
  EXPECT_EQ(reports[1].state, SignatureState::intact) << reports[1].reason;

  // After the PKCS#7: zero padding short of 8 bytes, and nothing else.
  const struct {
    const char* what;
    Bytes after;
    SignatureState state;
  } padding[] = {
      {"7 zero bytes", Bytes(7, 0), SignatureState::intact},
      {"8 zero bytes", Bytes(8, 0), SignatureState::damaged},
      {"one byte not zero", Bytes{0, 0, 1}, SignatureState::damaged},
  };
  for (const auto& p : padding) {
    SCOPED_TRACE(p.what);
    reports = check_file(with_table(file, signed_data_entry(concat({der, p.after}))));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].state, p.state) << reports[0].reason;
    if (p.state == SignatureState::damaged) {
      EXPECT_NE(reports[0].reason.find("data after the signature"), std::string::npos)
          << reports[0].reason;
    }
  }
  // The bytes that round an entry up to its boundary are zero too.
  if ((8 + der.size()) % 8 != 0) {
    Bytes gap = signed_data_entry(der);
    gap[8 + der.size()] = 0x41;
    reports = check_file(with_table(file, gap));
    EXPECT_EQ(reports[0].state, SignatureState::damaged) << reports[0].reason;
  }

  // Seventeen copies: sixteen are read, the rest reported once.
  Bytes many;
  for (int i = 0; i < 17; ++i) append(many, signed_data_entry(der));
  reports = check_file(with_table(file, many));
  ASSERT_EQ(reports.size(), 17u);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(reports[static_cast<std::size_t>(i)].state, SignatureState::intact);
  EXPECT_NE(reports[16].reason.find("more than 16 signatures"), std::string::npos)
      << reports[16].reason;

  // Fifteen, then one with a nested signature: the nested one is the
  // seventeenth, refused once, and the walk ends there.
  Bytes with_nested;
  for (int i = 0; i < 15; ++i) append(with_nested, signed_data_entry(der));
  append(with_nested,
         signed_data_entry(signature_der(load_signed_file(fixture_dir() + "/nested.exe"))));
  append(with_nested, signed_data_entry(der));
  reports = check_file(with_table(file, with_nested));
  ASSERT_EQ(reports.size(), 17u);
  EXPECT_EQ(reports[15].state, SignatureState::intact);  // signed over the same program
  EXPECT_TRUE(reports[16].nested);
  EXPECT_NE(reports[16].reason.find("more than 16 signatures"), std::string::npos)
      << reports[16].reason;
}

TEST(CertificateTable, EveryTruncationOfASignatureIsDamaged) {
  if (fixture_dir().empty()) GTEST_SKIP() << skip_reason();
  const SignedFile file = load_signed_file(fixture_dir() + "/sha256.exe");
  const Bytes der = signature_der(file);
  for (std::size_t size = 0; size < der.size(); ++size) {
    const Bytes cut(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(size));
    const std::vector<SignatureReport> reports =
        check_file(with_table(file, signed_data_entry(cut)));
    ASSERT_EQ(reports.size(), 1u) << size;
    ASSERT_EQ(reports[0].state, SignatureState::damaged) << size;
  }
}

}  // namespace
}  // namespace zurin::test
