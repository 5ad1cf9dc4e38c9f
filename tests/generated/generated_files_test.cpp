// The generator's signature files: the same bytes for a shape and a seed from
// one build to the next, and another writer's file the same database as the
// model writer's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "generator/database_files.h"
#include "produce/signature_reader.h"
#include "produce/signature_scan.h"
#include "produce/signature_writer.h"
#include "sigdb/crc32.h"
#include "sigdb/format.h"

namespace zurin::test {
namespace {

struct Pinned {
  std::size_t size;
  uint32_t crc;  // the common CRC-32 (zlib's)
};

Pinned pinned(const Bytes& file) {
  return {file.size(),
          sigdb::crc32_update(0xFFFFFFFFu, file.data(), static_cast<uint32_t>(file.size())) ^
              0xFFFFFFFFu};
}

void expect_pinned(const Bytes& file, Pinned want, const char* what) {
  const Pinned got = pinned(file);
  EXPECT_EQ(got.size, want.size) << what;
  EXPECT_EQ(got.crc, want.crc) << what << std::hex << ": crc 0x" << got.crc;
}

// Benchmarks keep generated files between runs under names that say only the
// shape and the seed (generator/data_files.h), so a generator that wrote
// other bytes for them would leave the benchmarks timing stale files. These
// are the sizes and checksums of the files benchmarks keep. A change that
// means to change the bytes changes these figures, and the data directories
// of benchmarks must be emptied.
TEST(GeneratedFiles, AreTheBytesBenchmarksKeep) {
  const bench::Database db = bench::generate_database(bench::shape_for_file_size(256u << 10));
  const bench::NextVersion next = bench::next_version(db, bench::ChangeShape{});
  expect_pinned(bench::signature_file(db), {261970, 0xe34d71dbu}, "256 KiB");
  expect_pinned(bench::signature_file_by_another_writer(db), {261970, 0xcbb8e521u},
                "256 KiB, another writer");
  expect_pinned(bench::signature_file(next.database), {263346, 0x1074fd6fu}, "256 KiB, next");
  expect_pinned(bench::signature_file_by_another_writer(next.database), {263346, 0x397a8349u},
                "256 KiB, next, another writer");

  const bench::Database names = bench::generate_database(bench::shape_for_versioninfo(1000));
  expect_pinned(bench::signature_file(names), {228026, 0x046f5244u}, "word-list names");
  expect_pinned(bench::signature_file_by_another_writer(names), {228026, 0xf3004572u},
                "word-list names, another writer");
  expect_pinned(bench::signature_file(bench::next_version(names, bench::ChangeShape{}).database),
                {230022, 0xdc516c7bu}, "word-list names, next");
}

// Another writer's records come in the reverse order, with bytes left past
// the terminators of names and texts, and hold the same database: read back
// and written by the model writer, they are signature_file's bytes.
TEST(GeneratedFiles, AnotherWritersFileHoldsTheSameDatabase) {
  const bench::Database db = bench::generate_database(bench::shape_for_file_size(256u << 10));
  const Bytes file = bench::signature_file(db);
  const Bytes other = bench::signature_file_by_another_writer(db);
  ASSERT_EQ(other.size(), file.size());
  ASSERT_NE(other, file);

  const produce::ReadSignature read = produce::read_signature(other);
  ASSERT_TRUE(read.scan.ok());
  EXPECT_TRUE(read.findings.empty());
  EXPECT_EQ(produce::write_signature(read.model), file);

  std::vector<uint16_t> types;
  for (const produce::ScannedRecord& r : read.scan.records) {
    if (r.type != sigdb::RECORD_END) types.push_back(r.type);
  }
  std::vector<uint16_t> reversed = bench::record_order();
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(types, reversed);

  // Some name of the application table has bytes after its terminator.
  const produce::ScannedRecord& apps =
      *std::find_if(read.scan.records.begin(), read.scan.records.end(),
                    [](const produce::ScannedRecord& r) { return r.type == sigdb::RECORD_APPS; });
  constexpr sigdb::RecordKind kind = sigdb::kind_of<sigdb::RECORD_APPS>;
  bool stale = false;
  for (std::size_t at = apps.payload(); at < apps.payload() + apps.size; at += kind.entry_size) {
    const uint8_t* field = other.data() + at + kind.text_offset;
    const uint8_t* end = std::find(field, field + kind.text_size, 0);
    stale = stale || std::any_of(end, field + kind.text_size, [](uint8_t b) { return b != 0; });
  }
  EXPECT_TRUE(stale);
}

}  // namespace
}  // namespace zurin::test
