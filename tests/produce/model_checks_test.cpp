/*
 * Checks the findings reported on a signature model, comparing the whole printed text, so a
 * missing, extra or reordered line fails. Models come from two sides: source text through
 * parse_source, where a finding is placed by line, and built database bytes through
 * read_signature, where it is placed by table, entry and byte offset. Two helpers turn each route
 * into one string, and the table-driven tests supply input and expected text. Database cases also
 * show the reader's own findings, ahead of those of check_model.
 */
#include "produce/model_checks.h"

#include <gtest/gtest.h>

#include "produce/signature_reader.h"
#include "produce/source_parser.h"
#include "support/sigfile_builder.h"

namespace zurin::produce {
namespace {

using test::SigFileBuilder;

// The findings of a source's model, one a line, as `zurin build` prints them.
std::string source_findings(const std::string& text) {
  const ParsedSource parsed = parse_source(text);
  // The message is evaluated only when the expectation fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(parsed.faults.empty()) << parsed.faults.front().reason;
  std::string out;
  for (const Finding& f : check_model(parsed.model)) {
    out += format_finding(f, "s", OriginKind::source_line) + "\n";
  }
  return out;
}

// The findings of a file, the reader's and the checks', as `zurin verify`
// prints them.
std::string file_findings(const test::Bytes& file) {
  const ReadSignature read = read_signature(file);
  EXPECT_TRUE(read.scan.ok()) << describe_fault(read.scan);
  std::string out;
  // The reader's findings come first, and the expected texts rely on that order: the stray byte at
  // offset 246 is listed ahead of the model's complaint about offset 210.
  for (const Finding& f : read.findings)
    out += format_finding(f, "db", OriginKind::file_offset) + "\n";
  for (const Finding& f : check_model(read.model)) {
    out += format_finding(f, "db", OriginKind::file_offset) + "\n";
  }
  return out;
}

const std::string kCatalogue =
    "category 10 Browsers\n"      // 1
    "group 1 Internet\n"          // 2
    "vendor 100 Bluefin\n"        // 3
    "app 1000 10 100 Browser\n";  // 4

TEST(ModelChecks, SourceFaultsNameTheirLines) {
  struct Case {
    const char* what;
    // Some duplicates look different in the source: the keys 0102 and 010200 collide because a
    // short key is filled up with zero bytes, as the expected text shows. The 0 0 in an app line
    // means no category and no vendor, so it draws no finding about undefined ids.
    std::string text;
    const char* findings;
  } cases[] = {
      {"clean", kCatalogue + "member 1 10\napp-digest 00000000000000000000000000000001 1000\n", ""},
      {"duplicate ids", kCatalogue + "category 10 Again\nvendor 100 Again\n",
       "s:5: duplicate category id 10 (first at line 1)\n"
       "s:6: duplicate vendor id 100 (first at line 3)\n"},
      {"duplicate ids in every other table keyed by id",
       "group 1 g\ngroup 1 h\n"
       "app 7 0 0 a\napp 7 0 0 b\n"
       "trusted-vendor 2 t\ntrusted-vendor 2 u\n"
       "string1 3 a\nstring1 3 b\nstring2 3 a\nstring2 3 b\n"
       "string3 3 a\nstring3 3 b\nstring4 3 a\nstring4 3 b\n"
       "version-digest 4 a\nversion-digest 4 b\nversion-key 5 01\nversion-key 5 02\n",
       "s:2: duplicate group id 1 (first at line 1)\n"
       "s:4: duplicate application id 7 (first at line 3)\n"
       "s:6: duplicate trusted vendor id 2 (first at line 5)\n"
       "s:8: duplicate string-1 id 3 (first at line 7)\n"
       "s:10: duplicate string-2 id 3 (first at line 9)\n"
       "s:12: duplicate string-3 id 3 (first at line 11)\n"
       "s:14: duplicate string-4 id 3 (first at line 13)\n"
       "s:16: duplicate version digest id 4 (first at line 15)\n"
       "s:18: duplicate version key id 5 (first at line 17)\n"},
      {"duplicate digest, undefined application",
       kCatalogue + "app-digest 000000000000000000000000000000ff 1000\n"
                    "app-digest 000000000000000000000000000000ff 7\n",
       "s:6: duplicate application digest 000000000000000000000000000000ff (first at line 5)\n"
       "s:6: application digest 000000000000000000000000000000ff names application 7, which is "
       "not defined\n"},
      {"attributes", "category 10 c\nvendor 100 v\napp 1 11 100 a\napp 2 0 0 no attributes\n",
       "s:3: application 1 names category 11, which is not defined\n"},
      {"second member line, beyond the group count", kCatalogue + "member 1 10\nmember 1 10\n",
       "s:6: a second group entry for group 1: only the first is used (first at line 5)\n"
       "s:6: group entry 2 (group 1) is beyond the group count (1): it is never read\n"},
      {"membership references",
       kCatalogue + "group 2 Office\ncategory 11 Mail\nmember 1 10 12\nmember 3 10\n",
       "s:7: group 1 lists category 12, which is not defined\n"
       "s:8: group entry names group 3, which is not defined\n"
       "s:8: category 10 is already in group 1: only the first is used (first at line 7)\n"},
      {"rules",
       "app 1 0 0 a\nversion-digest 1 src\nversion-key 1 aa\nstring1 5 s\n"
       "rule 1 key=1 digest=1 string1=5\nrule 2 key=3 digest=4 string2=9\n",
       "s:6: rule names application 2, which is not defined\n"
       "s:6: rule names version key 3, which is not defined\n"
       "s:6: rule names version digest 4, which is not defined\n"
       "s:6: rule names string-2 9, which is not defined\n"},
      {"version-information duplicates",
       "string1 1 same\nstring1 2 same\nversion-digest 1 x\nversion-digest 2 x\n"
       "version-key 1 0102\nversion-key 2 010200\ntrusted-vendor 1 t\n"
       "trusted-subject 1 CN=x\ntrusted-subject 2 CN=x\n",
       "s:2: duplicate string-1 text 'same': lookups take the first (first at line 1)\n"
       "s:4: duplicate version digest 9dd4e461268c8034f5c8564e155c67a6: lookups take the first "
       "(first at line 3)\n"
       "s:6: duplicate version key 0102000000000000000000000000000000000000: lookups take the "
       "first (first at line 5)\n"
       "s:9: duplicate trusted-subject digest 3fc073451d9ea9cde8a05b2083d906cc (first at line 8)\n"
       "s:9: trusted subject names trusted vendor 2, which is not defined\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(source_findings(c.text), c.findings);
  }
}

// The same rules on a database, where they name the table, the entry and its
// offset; and what only a file can hold.
TEST(ModelChecks, DatabaseFaultsNameTableEntryAndOffset) {
  struct Case {
    const char* what;
    // In the last case the second categories record starts at 106 and holds 70 bytes, one 68-byte
    // entry and 2 left over. The 12 zero bytes of membership payload at 210 are read as group 0
    // with no categories, which takes 8, so the next entry starts at 218 with only 4 bytes left.
    test::Bytes file;
    // When a record type occurs twice, entry findings concern the later one, since that is the one
    // kept: the membership record at 204 gets them, while group 1 of the earlier record is not
    // mentioned.
    const char* findings;
  } cases[] = {
      {"digest order",
       SigFileBuilder()
           .apps({{1, "a"}})
           .app_digests({{test::digest_of(0x80), 1}, {test::digest_of(0x7F), 1}})
           .build(),
       "db: application digests entry 1 at offset 204: application digest "
       "7f000000000000000000000000000000 is below the one before it: the table must ascend, or "
       "lookups miss\n"},
      {"name without terminator", SigFileBuilder().categories({{1, std::string(64, 'c')}}).build(),
       "db: categories entry 0 at offset 38: category name fills its 64-byte field with no "
       "terminator\n"},
      {"membership beyond the groups",
       SigFileBuilder()
           .categories({{1, "c"}})
           .groups({{5, "g"}})
           .group_membership({{5, {1}}, {5, {}}})
           .build(),
       "db: group membership entry 1 at offset 198: a second group entry for group 5: only the "
       "first is used (first: entry 0)\n"
       "db: group membership entry 1 at offset 198: group entry 2 (group 5) is beyond the group "
       "count (1): it is never read\n"},
      {"what the records hold",
       SigFileBuilder()
           .categories({{1, "old"}})
           .record(10, test::Bytes(70, 0))
           .group_membership({{1, {2, 3}}})
           .record_claiming(12, 12, test::Bytes(12, 0))
           .trusted_vendor_version(1)
           .record(26, {1, 2})
           .after_end({0})
           .build(),
       "db: categories record at offset 32: the record occurs again at offset 106: the loader "
       "keeps only the later one\n"
       "db: categories record at offset 106: 2 bytes after the last whole 68-byte entry are "
       "ignored\n"
       "db: group membership record at offset 182: the record occurs again at offset 204: the "
       "loader keeps only the later one\n"
       "db: group membership record at offset 204: group entry 2 at offset 218 runs past the end "
       "of the record\n"
       "db: trusted-vendor version record at offset 222: the record occurs again at offset 232: "
       "the loader keeps only the later one\n"
       "db: trusted-vendor version record at offset 232: the record holds 2 bytes, fewer than its "
       "4-byte version word\n"
       "db: offset 246: 1 bytes after the end record: the loader ignores them, but patching "
       "checks the whole file and refuses it\n"
       "db: group membership entry 0 at offset 210: group entry 1 (group 0) is beyond the group "
       "count (0): it is never read\n"
       "db: group membership entry 0 at offset 210: group entry names group 0, which is not "
       "defined\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(file_findings(c.file), c.findings);
  }
}

}  // namespace
}  // namespace zurin::produce
