/*
 * Formats a small index, parses it back, and then feeds the parser damaged copies of the same
 * text. sample() gives one version and the delta that leads to it; every test starts from it, so
 * its literal values are repeated in the expectations and in the texts to be replaced. A change to
 * sample() therefore has to be followed through the other tests.
 */
#include "mirror/mirror_index.h"

#include <gtest/gtest.h>

#include "failure.h"

namespace zurin::mirror {
namespace {

const std::string kSha(64, 'a');

MirrorIndex sample() {
  MirrorIndex i;
  i.published = "2026-12-24T15:00:00Z";
  i.expires = "2026-12-31T15:00:00Z";
  VersionEntry v;
  // The word 0x00010002 is version 1.2, and 65538 in the JSON text; the delta starts from
  // 0x00010001, which is 1.1 and 65537.
  v.version = 0x00010002;
  v.file = signature_file_name(v.version);
  v.size = 100;
  v.sha256 = kSha;
  i.versions.push_back(v);
  DeltaEntry d;
  d.from = 0x00010001;
  d.to = 0x00010002;
  d.file = delta_file_name(d.from, d.to);
  d.size = 10;
  d.sha256 = kSha;
  i.deltas.push_back(d);
  return i;
}

TEST(MirrorIndex, RoundTrips) {
  MirrorIndex back = parse_index(format_index(sample()), "index");
  ASSERT_EQ(back.versions.size(), 1u);
  EXPECT_EQ(back.versions[0].file, "zurin-1.2.zrnl");
  EXPECT_EQ(back.deltas[0].file, "zurin-1.1-1.2.zrnd");
  EXPECT_EQ(back.latest()->version, 0x00010002u);
  EXPECT_EQ(back.published, "2026-12-24T15:00:00Z");
  EXPECT_EQ(back.expires, "2026-12-31T15:00:00Z");
  // The two dates are seven days apart, 604800 seconds, so this also checks that parse_utc counts
  // in seconds.
  EXPECT_EQ(parse_utc(back.expires), parse_utc("2026-12-24T15:00:00Z").value() + 7 * 86400);
}

// People read versions as text; the words stay what a fetch compares.
TEST(MirrorIndex, GivesVersionsAsTextBesideTheWords) {
  const std::string text = format_index(sample());
  EXPECT_NE(text.find("\"version_text\": \"1.2\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"from_text\": \"1.1\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"to_text\": \"1.2\""), std::string::npos) << text;
}

// An index from a publisher that gave no expiry still reads, and expires
// never.
TEST(MirrorIndex, ExpiryIsOptional) {
  MirrorIndex old = sample();
  old.expires.clear();
  const std::string text = format_index(old);
  // The key must be left out altogether, not written with an empty value.
  EXPECT_EQ(text.find("expires"), std::string::npos);
  EXPECT_EQ(parse_index(text, "index").expires, "");
}

TEST(MirrorIndex, RefusesWhatAFetchCouldNotUseSafely) {
  const std::string good = format_index(sample());
  // Replaces the first occurrence only. The check inside makes a row fail when its text is no
  // longer in the index, as an unchanged copy would test nothing.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  // Each row breaks one thing. 4294967296 is 2^32, one more than a 32-bit version word can hold,
  // and the last row turns the delta into one from 65537 to itself.
  const std::string bad[] = {
      "",
      "[]",
      with("zurin-1.2.zrnl", "../etc/passwd"),
      with("zurin-1.2.zrnl", ".hidden"),
      with("zurin-1.2.zrnl", "a/b"),
      with(kSha, "abc"),
      with(kSha, std::string(64, 'A')),
      with("zurin-mirror-1", "zurin-mirror-9"),
      with("2026-12-24T15:00:00Z", "yesterday"),
      with("2026-12-31T15:00:00Z", "next week"),
      with("\"size\": 100", "\"size\": -1"),
      with("\"version\": 65538", "\"version\": 4294967296"),
      with("\"to\": 65538", "\"to\": 65537"),
  };
  for (const auto& text : bad) EXPECT_THROW(parse_index(text, "index"), cli::Failure) << text;
}

}  // namespace
}  // namespace zurin::mirror
