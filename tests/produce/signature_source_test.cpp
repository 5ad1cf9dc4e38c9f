/*
 * Turns short source texts into signature files and judges the result from outside. One test loads
 * a file built from many kinds of directive and asks the library for the values back, so producer
 * and reader must agree on the format. The others feed in faulty texts and compare the message of
 * the exception, which carries the source name and line number.
 */
#include "produce/signature_source.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/bytes.h"
#include "support/loaded_db.h"

namespace zurin::produce {
namespace {

Bytes build(const std::string& text) {
  std::istringstream in(text);
  return build_signature_file(in, "test.zsig");
}

// Gives the message of the exception that stops the build, or an empty string when the text
// builds. An exception not derived from std::runtime_error passes through and fails the test.
std::string build_error(const std::string& text) {
  try {
    build(text);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(SignatureSource, BuildsEveryTableTheLibraryReads) {
  // The digests are listed in descending order on purpose, so that a producer keeping source order
  // would fail the lookups below. Category 11 and application 1 are referred to without having a
  // line of their own, which the build accepts.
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
  // This query takes the path of the file, not the handle of the loaded database.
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
  // The remaining 15 bytes are zero-initialised, which gives the ff00... digest of the source.
  uint8_t high[16] = {0xff};
  ASSERT_EQ(zurin_get_appid(h, high, &id), RESULT_OK);
  EXPECT_EQ(id, 1u);

  // The subject is passed with its length, 10 bytes without the terminator.
  ASSERT_EQ(zurin_get_trusted_vendor_id(h, "CN=Bluefin", 10, &id), RESULT_OK);
  EXPECT_EQ(id, 100u);

  const uint8_t key[2] = {0x0a, 0x0b};
  // The rule names its strings, digest and key by id, while the query passes the contents
  // themselves. The 12 is the length of the source bytes and the 2 that of the key.
  ASSERT_EQ(zurin_get_appid_from_versioninfo(h, "Bluefin Browser", "Bluefin Labs",
                                             "bfbrowser.exe", "7.2", "source bytes", 12, key, 2,
                                             &id),
            RESULT_OK);
  EXPECT_EQ(id, 1000u);
}

TEST(SignatureSource, ErrorsNameTheLine) {
  // Numbers are tried one past their limit: 4294967296 is 2^32, and 65536 no longer fits the 16
  // bits of a version part.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"version 1.2\nbogus 1\n", "test.zsig:2: unknown directive 'bogus'"},
      {"category x Name\n", "test.zsig:1: 'x' is not a 32-bit number"},
      {"category 4294967296 Name\n", "test.zsig:1: '4294967296' is not a 32-bit number"},
      {"category 1\n", "test.zsig:1: a name or text is missing"},
      {"version 1\n", "test.zsig:1: a version is major.minor"},
      {"version 65536.0\n", "test.zsig:1: version parts are 0 to 65535"},
      {"app-digest 0011 5\n", "test.zsig:1: an application digest is 32 hex digits"},
      {"version-key 1 zz\n", "test.zsig:1: 'zz' is not hex"},
      {"rule 5 key=1\n", "test.zsig:1: a rule needs key= and digest="},
      {"rule 5 key=1 digest=2 colour=3\n", "test.zsig:1: unknown rule field 'colour'"},
      {"version 1.2 extra\n", "test.zsig:1: unexpected text after the fields"},
  };
  for (const Case& c : cases) EXPECT_EQ(build_error(c.text), c.error) << c.text;

  // A name must fit its field with a terminator.
  EXPECT_EQ(build_error("category 1 " + std::string(63, 'n') + "\n"), "");
  // The field has 64 bytes, so 63 characters and the terminator fill it and a 64th character is
  // refused. Application names have 128 bytes and the same rule.
  EXPECT_NE(build_error("category 1 " + std::string(64, 'n') + "\n"), "");
  EXPECT_EQ(build_error("app 1 0 0 " + std::string(127, 'n') + "\n"), "");
  EXPECT_NE(build_error("app 1 0 0 " + std::string(128, 'n') + "\n"), "");
}

}  // namespace
}  // namespace zurin::produce
