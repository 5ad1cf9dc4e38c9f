// A generated delta between two versions of a large database patches the old
// file into the new one byte for byte, with huge pages and without.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "generator/database_files.h"
#include "huge_pages.h"
#include "support/temp_dir.h"
#include "zurin.h"

namespace zurin::test {
namespace {

TEST(GeneratedDelta, PatchesTheOldVersionIntoTheNew) {
  const bench::Database old_db = bench::generate_database(bench::shape_for_file_size(6u << 20));
  const bench::NextVersion next = bench::next_version(old_db, bench::ChangeShape{});
  const Bytes old_file = bench::signature_file(old_db);
  const Bytes new_file = bench::signature_file(next.database);
  const Bytes delta = bench::delta_file(old_file, next, new_file);
  ASSERT_NE(old_file, new_file);
  ASSERT_LT(delta.size(), new_file.size() / 10);  // a small delta, as a real one is

  TempDir dir;
  const std::string sig = dir.write("old.zrnl", old_file);
  const std::string patch = dir.write("next.zrnd", delta);
  ASSERT_EQ(zurin_sig_patch(sig.c_str(), patch.c_str(), dir.file("new.zrnl").c_str()), RESULT_OK);
  EXPECT_EQ(read_file(dir.file("new.zrnl")), new_file);

  HugePagesDisabled plain_pages;
  ASSERT_EQ(zurin_sig_patch(sig.c_str(), patch.c_str(), dir.file("plain.zrnl").c_str()), RESULT_OK);
  EXPECT_EQ(read_file(dir.file("plain.zrnl")), new_file);
}

// The layout of a next version describes every record; a database with a
// table of no rows has a file without that record, and delta_file says so
// rather than writing a delta that describes another file.
TEST(GeneratedDelta, RefusesADatabaseWithATableOfNoRows) {
  bench::DatabaseShape shape = bench::shape_for_rules(1000);
  shape.app_digests = 0;
  const bench::Database old_db = bench::generate_database(shape);
  const bench::NextVersion next = bench::next_version(old_db, bench::ChangeShape{});
  const Bytes old_file = bench::signature_file(old_db);
  const Bytes new_file = bench::signature_file(next.database);
  try {
    bench::delta_file(old_file, next, new_file);
    ADD_FAILURE() << "a delta without the record of application digests";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("application digests"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace zurin::test
