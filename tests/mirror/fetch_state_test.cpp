/*
 * Checks that load_fetch_state reads a file lacking the newer keys, and that what save_fetch_state
 * writes is read back. Each test works in its own temporary directory, so no state passes between
 * them.
 */
#include "mirror/fetch_state.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace zurin::mirror {
namespace {

// The stream is a temporary, destroyed at the end of the statement, so the text is flushed and the
// file closed before a test loads it.
void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A state file as zurin wrote it before expiry, rotations and owed hooks
// still reads: hosts keep their rollback floor across an upgrade.
TEST(FetchState, ReadsTheStateFileOfAnOlderZurin) {
  test::TempDir dir;
  const std::string path = dir.file("sig.zrnl.fetch-state");
  write_text(path, R"({"version": 65540, "published": "2026-12-24T15:00:00Z", "sha256": "ab",
                       "mirror": "http://m", "etag": "\"e\"", "last_modified": ""})");
  const std::optional<FetchState> s = load_fetch_state(path);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->version, 65540u);
  // The quotes belong to the ETag value itself and must survive the JSON escaping.
  EXPECT_EQ(s->validators.etag, "\"e\"");
  // This key and the two checked below are not in the text above: they must read as empty, empty
  // and false rather than make the load fail.
  EXPECT_EQ(s->expires, "");
  EXPECT_TRUE(s->rotations.empty());
  EXPECT_FALSE(s->exec_owed);
}

TEST(FetchState, KeepsWhatLaterFetchesNeed) {
  test::TempDir dir;
  const std::string path = dir.file("sig.zrnl.fetch-state");
  FetchState s;
  s.version = 7;
  s.published = "2026-12-24T15:00:00Z";
  s.expires = "2026-12-31T15:00:00Z";
  s.rotations.push_back({"0123456789ABCDEF", "RWQ..."});
  s.exec_owed = true;
  save_fetch_state(path, s);
  const std::optional<FetchState> back = load_fetch_state(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->expires, s.expires);
  // Asserted, not expected, because the next lines index the first element.
  ASSERT_EQ(back->rotations.size(), 1u);
  EXPECT_EQ(back->rotations[0].from, "0123456789ABCDEF");
  EXPECT_EQ(back->rotations[0].to, "RWQ...");
  EXPECT_TRUE(back->exec_owed);
}

}  // namespace
}  // namespace zurin::mirror
