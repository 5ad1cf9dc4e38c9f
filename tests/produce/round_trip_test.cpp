// A database back as a source, and that source built again, gives the same
// file byte for byte: for the bundled sample and for generated databases.
#include <gtest/gtest.h>

#include "produce/model_checks.h"
#include "produce/signature_reader.h"
#include "produce/signature_writer.h"
#include "produce/source_parser.h"
#include "produce/source_writer.h"
#include "support/random_model.h"
#include "support/sigfile_builder.h"
#include "support/temp_dir.h"

namespace zurin::produce {
namespace {

// dump, then build.
Bytes rebuilt(const Bytes& file) {
  const ReadSignature read = read_signature(file);
  EXPECT_TRUE(read.scan.ok()) << describe_fault(read.scan);
  EXPECT_TRUE(source_limits(read.model).empty());
  const std::string source = write_source(read.model);
  const ParsedSource parsed = parse_source(source);
  for (const SourceFault& f : parsed.faults) ADD_FAILURE() << f.line << ": " << f.reason;
  return write_signature(parsed.model);
}

TEST(RoundTrip, BundledSample) {
  const Bytes sample = test::read_file(ZURIN_SAMPLE_DIR "/sample.zrnl");
  EXPECT_EQ(rebuilt(sample), sample);
  // The sample follows every rule.
  EXPECT_TRUE(check_model(read_signature(sample).model).empty());
}

TEST(RoundTrip, GeneratedDatabases) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    const Bytes file = write_signature(test::random_model(seed, seed * 7));
    EXPECT_EQ(rebuilt(file), file);
  }
  // No tables at all, and a version of 0.0.
  SignatureModel empty;
  empty.version = 0;
  EXPECT_EQ(rebuilt(write_signature(empty)), write_signature(empty));
}

// Every text a field can hold comes back, the ones a bare field would not
// keep written quoted; the others stay bare.
TEST(RoundTrip, AwkwardTextsAreQuoted) {
  const std::vector<produce::NamedRow> names = {
      {1, ""},
      {2, "  both ends\t"},
      {3, "two\nlines\r"},
      {4, "a #b"},
      {5, "\"quoted\" \\ back\\slash \\x41"},
      {6, "\x01\x1f\x7f"},
      {7, "caf\xc3\xa9 \xe2\x82\xac "},
      {8, " " + std::string(61, '"') + " "},  // 63 bytes, 124 written
      {9, "Say \"hi\" Inc"},
      {10, "C# tools\twith a tab"}};
  const Bytes file = test::SigFileBuilder()
                         .categories(names)
                         .apps({{1, "\"" + std::string(125, '\\') + " "}})  // 127 bytes
                         .file_versions(names)
                         .build();
  EXPECT_EQ(rebuilt(file), file);
  std::string quotes;  // name 8's, escaped
  for (int i = 0; i < 61; ++i) quotes += "\\\"";
  const std::string categories =
      "category 1 \"\"\n"
      "category 2 \"  both ends\\t\"\n"
      "category 3 \"two\\nlines\\r\"\n"
      "category 4 \"a #b\"\n"
      "category 5 \"\\\"quoted\\\" \\\\ back\\\\slash \\\\x41\"\n"
      "category 6 \"\\x01\\x1f\\x7f\"\n"
      "category 7 \"caf\xc3\xa9 \xe2\x82\xac \"\n"
      "category 8 \" " +
      quotes +
      " \"\n"
      "category 9 Say \"hi\" Inc\n"
      "category 10 \"C# tools\\twith a tab\"\n";
  const std::string source = write_source(read_signature(file).model);
  EXPECT_NE(source.find(categories), std::string::npos) << source;
}

// Only a name that fills its field with no terminator has no source line.
TEST(RoundTrip, NamesNoSourceLineKeepsAreListed) {
  const Bytes file = test::SigFileBuilder()
                         .categories({{1, " leading"}, {2, std::string(64, 'c')}, {3, ""}})
                         .apps({{5, std::string(128, 'x')}})
                         .build();
  std::string listed;
  for (const Finding& f : source_limits(read_signature(file).model)) {
    listed += format_finding(f, "db", OriginKind::file_offset) + "\n";
  }
  EXPECT_EQ(listed,
            "db: categories entry 1 at offset 106: the name fills its field with no terminator: "
            "no source line keeps it\n"
            "db: applications entry 0 at offset 248: the name fills its field with no terminator: "
            "no source line keeps it\n");
}

}  // namespace
}  // namespace zurin::produce
