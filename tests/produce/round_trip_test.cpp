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

TEST(RoundTrip, NamesNoSourceLineKeepsAreListed) {
  const Bytes file = test::SigFileBuilder()
                         .categories({{1, " leading"}, {2, "fine"}, {3, "a #b"}, {4, ""}})
                         .apps({{5, std::string(128, 'x')}})
                         .build();
  std::string listed;
  for (const Finding& f : source_limits(read_signature(file).model)) {
    listed += format_finding(f, "db", OriginKind::file_offset) + "\n";
  }
  EXPECT_EQ(listed,
            "db: categories entry 0 at offset 38: the name starts or ends with whitespace: no "
            "source line keeps it\n"
            "db: categories entry 2 at offset 174: the name holds a comment mark: no source line "
            "keeps it\n"
            "db: categories entry 3 at offset 242: the name is empty: no source line keeps it\n"
            "db: applications entry 0 at offset 316: the name fills its field with no terminator: "
            "no source line keeps it\n");
}

}  // namespace
}  // namespace zurin::produce
