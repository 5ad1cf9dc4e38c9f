/*
 * Feeds small signature sources to parse_source and checks the model or the faults it returns. The
 * first test carries the model through write_signature into a loaded database and asks the
 * library's queries for the values the text gave; the last compares two written files byte for
 * byte. The tests between stop at the parser. Expected line numbers count from 1, and 0 stands for
 * the source as a whole.
 */
#include "produce/source_parser.h"

#include <gtest/gtest.h>

#include "produce/signature_writer.h"

#include "support/loaded_db.h"
#include "support/test_bytes.h"

namespace zurin::produce {
namespace {

// Faults fail the test but do not stop it, and the model is written anyway. gtest evaluates the
// streamed message when the expectation fails and not before, so front() is not called on an empty
// list.
Bytes build(const std::string& text) {
  const ParsedSource parsed = parse_source(text);
  EXPECT_TRUE(parsed.faults.empty()) << parsed.faults.front().reason;
  return write_signature(parsed.model);
}

// Every fault of a source as "LINE: reason", one a line.
std::string faults_of(const std::string& text) {
  std::string out;
  for (const SourceFault& f : parse_source(text).faults) {
    out += std::to_string(f.line) + ": " + f.reason + "\n";
  }
  return out;
}

TEST(SignatureSource, BuildsEveryTableTheLibraryReads) {
  // The app-digest lines stand in descending order, ff before 10, so the lookups below depend on
  // the writer's sorting. Category 11 and application 1 are referred to without a line of their
  // own, which the parser does not count as a fault.
  const Bytes file = build(
      "# a comment\n"
      "version 2.5\n"
      "trusted-vendor-version 3.1\n"
      "category 10 Web browsers\n"
      "group 1 Internet\n"
      "member 1 10 11\n"
      "vendor 100 Bluefin Labs\n"
      "app 1000 10 100 Bluefin Browser\n"
      "app-digest ff000000000000000000000000000000 1\n"
      "app-digest 1032547698badcfe0123456789abcdef 1000\n"
      "trusted-vendor 100 Bluefin Labs\n"
      "trusted-subject 100 CN=Bluefin\n"
      "string1 1 Bluefin Browser\n"
      "string2 2 Bluefin Labs\n"
      "string3 3 bfbrowser.exe\n"
      "string4 4 7.2\n"
      "version-digest 5 source bytes\n"
      "version-key 6 0a0b\n"
      "rule 1000 digest=5 key=6 string1=1 string2=2 string3=3 string4=4\n");
  test::LoadedDb db(file);
  ASSERT_TRUE(db.ok()) << db.result();
  zurin_handle h = db.handle();

  uint32_t major = 0, minor = 0, id = 0;
  ASSERT_EQ(zurin_get_sigversion(db.path().c_str(), &major, &minor), RESULT_OK);
  EXPECT_EQ(major, 2u);
  EXPECT_EQ(minor, 5u);
  ASSERT_EQ(zurin_get_trusted_vendor_version(h, &major, &minor), RESULT_OK);
  EXPECT_EQ(major, 3u);
  EXPECT_EQ(minor, 1u);

  char name[128] = {};
  ASSERT_EQ(zurin_get_catname_byid(h, 10, name), RESULT_OK);
  EXPECT_STREQ(name, "Web browsers");
  ASSERT_EQ(zurin_get_groupid_bycatid(h, 11, &id), RESULT_OK);
  EXPECT_EQ(id, 1u);

  // Digests are sorted by the producer, so the binary search finds both.
  const uint8_t digest[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                              0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  ASSERT_EQ(zurin_get_appid(h, digest, &id), RESULT_OK);
  EXPECT_EQ(id, 1000u);
  // The initializer sets the first byte and the language zeroes the other 15, which gives the
  // ff00...00 digest of the source.
  uint8_t high[16] = {0xff};
  ASSERT_EQ(zurin_get_appid(h, high, &id), RESULT_OK);
  EXPECT_EQ(id, 1u);

  // The subject goes in as text with its length, 10 bytes for CN=Bluefin, although the model holds
  // a 16-byte digest of it.
  ASSERT_EQ(zurin_get_trusted_vendor_id(h, "CN=Bluefin", 10, &id), RESULT_OK);
  EXPECT_EQ(id, 100u);

  const uint8_t key[2] = {0x0a, 0x0b};
  // Rule 1000 names its parts by id, so the call passes the values behind those ids: strings 1 to
  // 4, the 12 bytes of version digest 5 and the 2 bytes of key 6.
  ASSERT_EQ(zurin_get_appid_from_versioninfo(h, "Bluefin Browser", "Bluefin Labs", "bfbrowser.exe",
                                             "7.2", "source bytes", 12, key, 2, &id),
            RESULT_OK);
  EXPECT_EQ(id, 1000u);
}

TEST(SignatureSource, EveryFaultIsReportedWithItsLine) {
  struct Case {
    std::string text;
    const char* faults;
  } cases[] = {
      {"version 1.2\nbogus 1\n", "2: unknown directive 'bogus'\n"},
      {"category x Name\n", "1: the id 'x' is not a number from 0 to 4294967295\n"},
      {"category 4294967296 Name\n",
       "1: the id '4294967296' is not a number from 0 to 4294967295\n"},
      {"category -1 Name\n", "1: the id '-1' is not a number from 0 to 4294967295\n"},
      {"category 0x10 Name\ncategory 0xZ Name\n",
       "2: the id '0xZ' is not a number from 0 to 4294967295\n"},
      {"category 1\n", "1: the name is missing\n"},
      {"category 1 # only a comment\n", "1: the name is missing\n"},
      {"version 1\n", "1: the version '1' is not MAJOR.MINOR\n"},
      {"version 65536.0\n", "1: the version '65536.0' has a part above 65535\n"},
      {"version 1.2\nversion 1.3\n", "2: a second 'version' line (the first is line 1)\n"},
      {"trusted-vendor-version 1.2\n\ntrusted-vendor-version 1.2\n",
       "3: a second 'trusted-vendor-version' line (the first is line 1)\n"},
      {"app-digest 0011 5\n", "1: the digest '0011' is not 32 hex digits\n"},
      {"version-key 1 zz\n", "1: the key 'zz' is not up to 40 hex digits\n"},
      {"version-key 1 " + std::string(42, '0') + "\n",
       "1: the key '0000000000000000000000000000000000000000...' is not up to 40 hex digits\n"},
      {"rule 5 key=1\n", "1: a rule needs key= and digest=\n"},
      {"rule 5 key=1 digest=2 colour=3\n",
       "1: unknown rule field 'colour=3' (key=, digest=, string1= to string4= are known)\n"},
      {"rule 5 key=1 key=2 digest=2\n", "1: key= is given twice\n"},
      {"rule 5 key=1 digest=x\n", "1: digest= 'x' is not a number from 0 to 4294967295\n"},
      {"version 1.2 extra\n", "1: unexpected text 'extra' after the fields\n"},
      {"app 1 2\n", "1: the vendor id is missing\n"},
      {"", "0: holds no directives\n"},
      {"# nothing but comments\n\n   \n", "0: holds no directives\n"},
      // Faults on several lines are all reported; good lines between them count.
      {"bogus\ncategory 1 fine\ncategory 2\nvendor z v\n",
       "1: unknown directive 'bogus'\n3: the name is missing\n"
       "4: the id 'z' is not a number from 0 to 4294967295\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(faults_of(c.text), c.faults) << c.text;
}

// A 64-byte field holds 63 bytes of text and the NUL, a 128-byte one holds 127, so lengths are
// tried at the limit and one byte beyond.
TEST(SignatureSource, NamesFitTheirFieldWithATerminator) {
  const std::string n63(63, 'n'), n64(64, 'n'), n127(127, 'n'), n128(128, 'n');
  EXPECT_EQ(faults_of("category 1 " + n63 + "\n"), "");
  EXPECT_EQ(faults_of("category 1 " + n64 + "\n"),
            "1: the name '" + std::string(40, 'n') + "...' is 64 bytes, longer than 63\n");
  EXPECT_EQ(faults_of("app 1 0 0 " + n127 + "\nstring1 1 " + n127 + "\n"), "");
  EXPECT_EQ(faults_of("app 1 0 0 " + n128 + "\n"),
            "1: the name '" + std::string(40, 'n') + "...' is 128 bytes, longer than 127\n");
  EXPECT_EQ(faults_of("string4 1 " + n64 + "\n"),
            "1: the name '" + std::string(40, 'n') + "...' is 64 bytes, longer than 63\n");
  // The explicit length of 13 carries the text past the embedded NUL. Built from the bare literal,
  // the string would end after the a and no fault would arise.
  EXPECT_EQ(faults_of(std::string("vendor 1 a\0b\n", 13)), "1: the name holds a NUL byte\n");
  // Quoted, the decoded bytes count: 63 escapes are 63 bytes.
  std::string escaped63;
  // Four characters of source, a backslash and x41, decode to one A: 252 characters in the text,
  // 63 bytes once read.
  for (int i = 0; i < 63; ++i) escaped63 += "\\x41";
  EXPECT_EQ(faults_of("category 1 \"" + escaped63 + "\"\n"), "");
  // The added pair of backslashes decodes to one, the 64th byte. The fault shows A and not the
  // escapes because it quotes the decoded text.
  EXPECT_EQ(faults_of("category 1 \"" + escaped63 + "\\\\\"\n"),
            "1: the name '" + std::string(40, 'A') + "...' is 64 bytes, longer than 63\n");
}

// The text field of a line, bare or quoted, and what it reads as, or the
// fault of its line.
TEST(SignatureSource, TextsAreBareOrQuoted) {
  const std::string escapes = " (the escapes are \\\" \\\\ \\t \\n \\r \\xNN)";
  struct Case {
    std::string field;
    std::string name;        // when the line is good
    // Rows without a third value get an empty fault, which the loop below takes as a line that
    // must parse.
    std::string fault = {};  // its reason otherwise
  } cases[] = {
      // Bare texts are trimmed and keep the quotes they hold, as before.
      {"  Say \"hi\" Inc  # a comment", "Say \"hi\" Inc"},
      {"C#\" \\x41", "C#\" \\x41"},
      // Quoted texts keep what a bare one cannot: the empty text, whitespace
      // at the ends, a comment mark, a leading quote, and the escaped bytes.
      {"\"\"", ""},
      {"\"  padded \"  # a comment", "  padded "},
      {"\"a #b\" #c", "a #b"},
      {"\"\\\"quoted\\\"\"", "\"quoted\""},
      {"\"\\\\\\t\\n\\r\\x7f\\xC3\\xa9\"", "\\\t\n\r\x7f\xc3\xa9"},
      {"\"raw\ttab and \\x23\"\r", "raw\ttab and #"},
      // What may follow the closing quote, and what a quoted text must be.
      {"\"a\" b", "", "unexpected text 'b' after the closing quote of the name"},
      {"\"a\"#b", "", "unexpected text '#b' after the closing quote of the name"},
      {"\"Quoted\" Corp # c", "", "unexpected text 'Corp' after the closing quote of the name"},
      {"\"open # a", "", "the name has no closing quote"},
      {"\"open\\\"", "", "the name has no closing quote"},
      {"\"open\\", "", "the name has no closing quote"},
      {"\"\\q\"", "", "the name has a bad escape '\\q'" + escapes},
      {"\"\\x4g\"", "", "the name has a bad escape '\\x4g'" + escapes},
      {"\"\\x4\"", "", "the name has a bad escape '\\x4\"'" + escapes},
      {"\"a\\x00b\"", "", "the name holds a NUL byte"},
  };
  for (const Case& c : cases) {
    // The field goes in as it stands, so the row that ends in a carriage return makes a CRLF line.
    const std::string line = "vendor 1 " + c.field + "\n";
    EXPECT_EQ(faults_of(line), c.fault.empty() ? "" : "1: " + c.fault + "\n") << line;
    if (c.fault.empty()) {
      // at() throws when no vendor was stored, which gtest reports as a failure, where [] would
      // read outside the vector.
      EXPECT_EQ(parse_source(line).model.vendors.at(0).name, c.name) << line;
    }
  }
}

TEST(SignatureSource, CommentsFollowWhitespaceAndAByteOrderMarkIsSkipped) {
  const ParsedSource parsed = parse_source(
      "\xEF\xBB\xBF"
      "version 1.3 # the header\n"
      "category 1 C# tools   # a comment after the name\r\n"
      "category 2 #hash-tagged\n"  // all comment: a name is missing
      "vendor 3 Tabs\tinside\n");
  ASSERT_EQ(parsed.faults.size(), 1u);
  EXPECT_EQ(parsed.faults[0].line, 3u);
  // The major part sits in the upper 16 bits and the minor in the lower: 1.3 is 1 * 65536 + 3.
  EXPECT_EQ(parsed.model.version, 0x00010003u);
  ASSERT_EQ(parsed.model.categories.size(), 1u);
  EXPECT_EQ(parsed.model.categories[0].name, "C# tools");
  EXPECT_EQ(parsed.model.categories[0].origin, 2u);
  EXPECT_EQ(parsed.model.vendors[0].name, "Tabs\tinside");
}

TEST(SignatureSource, DigestsGivenAsTextOrAsHexAreTheSameEntry) {
  // The quotes keep the blank at the end, which a bare text would lose to trimming, and the digest
  // covers it: 12 bytes are hashed, not 11.
  const ParsedSource text =
      parse_source("trusted-subject 1 CN=Bluefin\nversion-digest 2 \"bfbrowser-7 \"\n");
  const test::Digest subject = test::reference_md5("CN=Bluefin");
  const test::Digest source = test::reference_md5("bfbrowser-7 ");
  const ParsedSource hex =
      parse_source("trusted-subject-md5 1 " + test::hex(subject.data(), 16) + "\n" +
                   "version-digest-md5 2 " + test::hex(source.data(), 16) + "\n");
  ASSERT_TRUE(text.faults.empty() && hex.faults.empty());
  EXPECT_EQ(write_signature(text.model), write_signature(hex.model));
  // The digest is already in the model, so hashing is the parser's work and the writer gets 16
  // bytes from either directive.
  EXPECT_EQ(text.model.trusted_subjects[0].digest, subject);
}

}  // namespace
}  // namespace zurin::produce
