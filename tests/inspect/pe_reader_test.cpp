// The reader on the programs the build makes: headers, the chosen string
// table, the profile's inputs, and the digests of the streaming pass.
#include "inspect/pe_reader.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>

#include "fixture_files.h"
#include "inspect/profile.h"
#include "support/temp_dir.h"

namespace {

using namespace zurin::inspect;

// Hands the reader bytes already in memory. The source dies on return, so what a test looks at
// afterwards has to be in the report itself.
FileReport read_memory(const std::vector<uint8_t>& bytes, ReadOptions options = {}) {
  MemorySource source(bytes);
  return PeReader().read(source, options);
}

// OpenSSL's one-shot digest of the same bytes, the answer the reader's result is held against.
// EVP_Digest writes as many bytes as md produces, so N must equal that size: 16 for MD5, 32 for
// SHA-256.
template <std::size_t N>
std::array<uint8_t, N> oracle(const EVP_MD* md, const std::vector<uint8_t>& bytes) {
  std::array<uint8_t, N> out{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, md, nullptr);
  return out;
}

TEST(PeReader, ReadsHeadersOfEachForm) {
  ZURIN_NEED_PE_FIXTURES();
  struct Case {
    const char* file;
    bool pe32_plus;
    uint16_t machine;
    bool dll;
    bool has_version;
  } cases[] = {{"browser64.exe", true, 0x8664, false, true},
               {"tool32.exe", false, 0x14C, false, true},
               {"library64.dll", true, 0x8664, true, true},
               {"plain64.exe", true, 0x8664, false, false}};
  for (const Case& c : cases) {
    const FileReport r = read_memory(fixture_bytes(c.file));
    EXPECT_TRUE(r.pe && r.executable && r.fault.empty()) << c.file << ": " << r.fault;
    EXPECT_EQ(r.pe32_plus, c.pe32_plus) << c.file;
    EXPECT_EQ(r.machine, c.machine) << c.file;
    EXPECT_EQ(r.dll, c.dll) << c.file;
    EXPECT_EQ(r.version.has_value(), c.has_version) << c.file;
    // Needed before signatures[0]: a file that carries no signature still has one entry, whose
    // state says so.
    ASSERT_EQ(r.signatures.size(), 1u) << c.file;
    EXPECT_EQ(r.signatures[0].state, SignatureState::unsigned_file) << c.file;
  }
}

TEST(PeReader, ChoosesOneStringTableAsDocumented) {
  ZURIN_NEED_PE_FIXTURES();
  struct Case {
    const char* file;
    const char* table;
    const char* why;
  } cases[] = {{"browser64.exe", "040704B0", "the first Translation entry's table"},
               {"fallback32.exe", "040904B0", "Translation names no table: 040904B0"},
               {"library64.dll", "041104B0", "no Translation, no 040904B0: the first"}};
  for (const Case& c : cases) {
    const FileReport r = read_memory(fixture_bytes(c.file));
    ASSERT_TRUE(r.version && r.version->chosen()) << c.file;
    EXPECT_EQ(r.version->chosen()->key, c.table) << c.why;
  }
  const FileReport browser = read_memory(fixture_bytes("browser64.exe"));
  EXPECT_EQ(browser.version->tables.size(), 2u);
  // "Grüße" in UTF-8. The literal is split because e is a hex digit and would otherwise be read as
  // part of the \x9F escape.
  EXPECT_EQ(browser.version->value("Comments"),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
}

TEST(PeReader, ProfileInputsAreTheStringsAsStored) {
  ZURIN_NEED_PE_FIXTURES();
  const FileReport browser = read_memory(fixture_bytes("browser64.exe"));
  const VersionInputs in = pe1_inputs(*browser.version);
  EXPECT_EQ(in.product, "Blauflosse Br\xC3\xB6wser \xF0\x9F\x98\x80 x\xEF\xBF\xBDy");
  EXPECT_EQ(in.company, "Blauflosse GmbH");
  EXPECT_EQ(in.file_name, "bfbrowser.exe");
  EXPECT_EQ(in.file_version, "1.2.3.4 ") << "the trailing space is kept";
  // The three fields joined in this order with a NUL between them. Adding '\0' as a char appends
  // the byte; a "\0" string literal would append nothing.
  EXPECT_EQ(in.digest_source, in.company + '\0' + in.product + '\0' + in.file_name);
  EXPECT_EQ(in.key, "pe-1");

  // Missing and empty fields are empty strings alike.
  const VersionInputs tool = pe1_inputs(*read_memory(fixture_bytes("tool32.exe")).version);
  EXPECT_EQ(tool.product, "Tidewater Tool");
  EXPECT_EQ(tool.company, "");
  EXPECT_EQ(tool.file_name, "");
  EXPECT_EQ(tool.file_version, "0.9");
}

TEST(PeReader, StreamingPassDigestsTheWholeFile) {
  ZURIN_NEED_PE_FIXTURES();
  // A program with an overlay of 3 MiB and a few bytes: larger than the
  // window and than a chunk, read from a real file.
  std::vector<uint8_t> bytes = fixture_bytes("browser64.exe");
  // The odd factor makes the low byte take all 256 values before it repeats, so the overlay is no
  // run of one value: it begins 0, 131, 6, 137.
  for (std::size_t i = 0; i < (3u << 20) + 7; ++i) bytes.push_back(static_cast<uint8_t>(i * 131));
  zurin::test::TempDir dir;
  const std::string path = dir.write("overlay.exe", bytes);
  FileSource source;
  ASSERT_EQ(source.open(path), "");
  ReadOptions options;
  options.sha256 = true;
  uint64_t last_progress = 0;
  // Each call overwrites the last, so what is left after the read is the final count, which has to
  // be the file's full size.
  options.progress = [&](uint64_t done) { last_progress = done; };
  const FileReport r = PeReader().read(source, options);
  EXPECT_TRUE(r.version.has_value());
  EXPECT_EQ(r.md5, (oracle<16>(EVP_md5(), bytes)));
  // Dereferenced because options.sha256 asked for it; the MD5 above needed no option.
  EXPECT_EQ(*r.sha256, (oracle<32>(EVP_sha256(), bytes)));
  EXPECT_EQ(last_progress, bytes.size());

  // And a small one, held whole in the window.
  const std::vector<uint8_t> small = fixture_bytes("tool32.exe");
  EXPECT_EQ(read_memory(small).md5, (oracle<16>(EVP_md5(), small)));
}

TEST(PeReader, OtherFilesAreHashedOrPassedOver) {
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  const FileReport all = read_memory(text);
  EXPECT_TRUE(all.hashed);
  EXPECT_FALSE(all.executable || all.pe);
  // Not being a program is no fault: the reader reports it through the flags and leaves the reason
  // empty.
  EXPECT_EQ(all.fault, "");
  ReadOptions only;
  only.executables_only = true;
  // With executables_only neither text nor an empty input is hashed; without it the empty input
  // is, like the text above.
  EXPECT_FALSE(read_memory(text, only).hashed);
  EXPECT_FALSE(read_memory({}, only).hashed);
  EXPECT_TRUE(read_memory({}).hashed);
}

}  // namespace
