#include "sigdb/loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "common/memory.h"
#include "common/memory_faults.h"
#include "produce/signature_writer.h"
#include "support/random_model.h"
#include "support/sigfile_builder.h"
#include "support/temp_dir.h"

namespace zurin::sigdb {
namespace {

using test::Bytes;
using test::SigFileBuilder;

struct ContextRelease {
  void operator()(LoadedDatabase* c) const { loaded_database_release(c); }
};
using Context = std::unique_ptr<LoadedDatabase, ContextRelease>;

// Loads `file` into a fresh context; the context is kept even after a
// failure, as zurin_init would see it before releasing it.
struct Load {
  int result;
  Context context;
};

Load load_bytes(const Bytes& file) {
  test::TempDir dir;
  Context context(loaded_database_create());
  const std::string path = dir.write("db.zrnl", file);
  const int result = load_signature_file(path.c_str(), context.get());
  return {result, std::move(context)};
}

Load load(const SigFileBuilder& b) { return load_bytes(b.build()); }

bool all_empty(const LoadedDatabase& c) {
  LoadedDatabase zero;
  std::memset(&zero, 0, sizeof zero);
  return std::memcmp(&c, &zero, sizeof zero) == 0;
}

TEST(Loader, SmallestValidFileLoadsEmpty) {
  const Bytes file = SigFileBuilder().build();
  ASSERT_EQ(file.size(), 38u);
  EXPECT_EQ(test::load_u32_at(file, 16), test::kMinimalFileChecksum);
  Load l = load_bytes(file);
  EXPECT_EQ(l.result, RESULT_OK);
  EXPECT_TRUE(all_empty(*l.context));
}

TEST(Loader, FileWithoutTableRecordsIsAnEmptyDatabase) {
  Load l = load(SigFileBuilder().marker().record(18, Bytes(10, 1)).marker(77));
  EXPECT_EQ(l.result, RESULT_OK);
  EXPECT_TRUE(all_empty(*l.context));
}

// Each table type lands in its own field with count = size / entry size.
struct TableCase {
  uint16_t type;
  std::size_t entry_size;
  std::function<const void*(const LoadedDatabase&)> table;
  std::function<uint32_t(const LoadedDatabase&)> count;
};

TEST(Loader, EveryTableTypeFillsItsField) {
#define TABLE(type, size, field, count)                                         \
  TableCase {                                                                   \
    type, size, [](const LoadedDatabase& c) -> const void* { return c.field; }, \
        [](const LoadedDatabase& c) { return c.count; }                         \
  }
  const TableCase cases[] = {
      TABLE(10, 68, categories, category_count),
      TABLE(11, 68, groups, group_count),
      TABLE(12, 1, group_membership, group_membership_length),
      TABLE(13, 68, vendors, vendor_count),
      TABLE(14, 140, apps, app_count),
      TABLE(15, 20, app_digests, app_digest_count),
      TABLE(16, 68, trusted_vendors, trusted_vendor_count),
      TABLE(17, 20, trusted_subjects, trusted_subject_count),
      TABLE(19, 132, products, product_count),
      TABLE(20, 132, file_names, file_name_count),
      TABLE(21, 68, file_versions, file_version_count),
      TABLE(22, 20, version_digests, version_digest_count),
      TABLE(23, 132, companies, company_count),
      TABLE(24, 24, version_keys, version_key_count),
      TABLE(25, 28, version_rules, version_rule_count),
      TABLE(26, 1, trusted_vendor_version, trusted_vendor_version_length),
  };
#undef TABLE
  for (const TableCase& tc : cases) {
    SCOPED_TRACE(tc.type);
    // Two whole entries and a few spare bytes, which only the checksum sees.
    Bytes payload(tc.entry_size * 2 + (tc.entry_size > 1 ? 3 : 0));
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + 1);
    Load l = load(SigFileBuilder().record(tc.type, payload));
    ASSERT_EQ(l.result, RESULT_OK);
    const uint32_t expected = static_cast<uint32_t>(payload.size() / tc.entry_size);
    EXPECT_EQ(tc.count(*l.context), expected);
    ASSERT_NE(tc.table(*l.context), nullptr);
    EXPECT_EQ(std::memcmp(tc.table(*l.context), payload.data(), payload.size()), 0);
    // Nothing else was filled.
    for (const TableCase& other : cases) {
      if (other.type != tc.type) {
        EXPECT_EQ(other.table(*l.context), nullptr) << other.type;
      }
    }
  }
}

TEST(Loader, TrailingBytesOfATableAreIgnored) {
  for (std::size_t size : {70u, 100u, 135u}) {
    Load l = load(SigFileBuilder().record(10, Bytes(size, 'x')));
    ASSERT_EQ(l.result, RESULT_OK);
    EXPECT_EQ(l.context->category_count, size / 68);
  }
}

TEST(Loader, EmptyPayloadsAreEmptyTablesAndPresentRecords) {
  Load l = load(SigFileBuilder().record(25, {}).record(12, {}).record(26, {}));
  ASSERT_EQ(l.result, RESULT_OK);
  EXPECT_EQ(l.context->version_rule_count, 0u);
  // A present record of 0 bytes is told apart from an absent one.
  EXPECT_NE(l.context->group_membership, nullptr);
  EXPECT_EQ(l.context->group_membership_length, 0u);
  EXPECT_NE(l.context->trusted_vendor_version, nullptr);
  EXPECT_EQ(l.context->trusted_vendor_version_length, 0u);
}

TEST(Loader, LaterRecordOfATypeReplacesTheEarlier) {
  Load l = load(SigFileBuilder()
                    .categories({{1, "first"}, {2, "first too"}})
                    .group_membership({{5, {1}}})
                    .categories({{3, "second"}})
                    .group_membership({}));
  ASSERT_EQ(l.result, RESULT_OK);
  ASSERT_EQ(l.context->category_count, 1u);
  EXPECT_EQ(l.context->categories[0].id, 3u);
  EXPECT_STREQ(l.context->categories[0].name, "second");
  EXPECT_EQ(l.context->group_membership_length, 0u);
}

TEST(Loader, SkippedAndMarkerRecordsCountOnlyTowardsTheChecksum) {
  // Types 18 and 27 are read and discarded; a marker's size field is not a
  // length, so the category record right after it is found.
  Load l = load(SigFileBuilder()
                    .record(18, Bytes(10, 0xAB))
                    .record(27, Bytes(10, 0xCD))
                    .record(0, Bytes(3, 1))
                    .record(0x7FFF, Bytes(5, 2))
                    .record(0xFFFE, Bytes(1, 3))
                    .marker(5)
                    .categories({{9, "after the marker"}}));
  ASSERT_EQ(l.result, RESULT_OK);
  ASSERT_EQ(l.context->category_count, 1u);
  EXPECT_EQ(l.context->categories[0].id, 9u);
}

TEST(Loader, BigSkippedRecordIsReadInPieces) {
  Load l = load(SigFileBuilder().record(18, Bytes(100000, 0x5A)).categories({{1, "x"}}));
  ASSERT_EQ(l.result, RESULT_OK);
  EXPECT_EQ(l.context->category_count, 1u);
}

TEST(Loader, TableOfManyPiecesIsReadWholeAndChecked) {
  // Over 400 KiB: a table read, and checksummed, in several pieces, where a
  // byte changed in the last piece or a file cut inside a later piece fails.
  std::vector<produce::DigestRow> rows;
  for (uint32_t n = 0; n < 21000; ++n)
    rows.push_back({test::digest_of(uint8_t(n >> 8), uint8_t(n)), n});
  const Bytes good = SigFileBuilder().app_digests(rows).build();
  Load l = load_bytes(good);
  ASSERT_EQ(l.result, RESULT_OK);
  ASSERT_EQ(l.context->app_digest_count, rows.size());
  EXPECT_EQ(l.context->app_digests[20999].id, 20999u);
  EXPECT_EQ(std::memcmp(l.context->app_digests, good.data() + 32 + 6, rows.size() * 20), 0);

  Bytes damaged = good;
  damaged[good.size() - 10] ^= 0x01;  // inside the last entry
  EXPECT_EQ(load_bytes(damaged).result, RESULT_BAD_FORMAT);
  const Bytes cut(good.begin(), good.begin() + 32 + 6 + 300000);
  EXPECT_EQ(load_bytes(cut).result, RESULT_IO_ERROR);
}

TEST(Loader, NothingAfterTheEndRecordIsRead) {
  // Bytes after the end record, even a damaged record, do not matter.
  Load l =
      load(SigFileBuilder().categories({{1, "a"}}).after_end({0x0A, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(l.result, RESULT_OK);
  EXPECT_EQ(l.context->category_count, 1u);
  // An end record with a size field is still just a header.
  EXPECT_EQ(load(SigFileBuilder().end(1234)).result, RESULT_OK);
}

TEST(Loader, HeaderFieldsOtherThanMagicAndChecksumAreNotRead) {
  Bytes file = SigFileBuilder().categories({{1, "a"}}).build();
  for (std::size_t offset : {4u, 8u, 12u, 20u, 31u}) file[offset] ^= 0xFF;
  EXPECT_EQ(load_bytes(file).result, RESULT_OK);
}

TEST(Loader, AnyChangedStreamByteIsABadChecksum) {
  const Bytes good = SigFileBuilder().categories({{1, "abc"}}).record(18, Bytes(4, 9)).build();
  // Change bytes of the payloads only; a changed record header would change
  // the stream's structure instead.
  for (std::size_t offset : {32u + 6u, 32u + 6u + 4u, 32u + 6u + 67u, 32u + 6u + 68u + 6u}) {
    Bytes file = good;
    file[offset] ^= 0x01;
    EXPECT_EQ(load_bytes(file).result, RESULT_BAD_FORMAT) << offset;
  }
}

TEST(Loader, FailuresAndTheirCodes) {
  const Bytes good = SigFileBuilder().categories({{1, "a"}}).build();
  struct Case {
    const char* what;
    Bytes file;
    int result;
  } cases[] = {
      {"empty file", {}, RESULT_IO_ERROR},
      {"31 bytes", Bytes(good.begin(), good.begin() + 31), RESULT_IO_ERROR},
      {"header alone", Bytes(good.begin(), good.begin() + 32), RESULT_IO_ERROR},
      {"wrong magic", SigFileBuilder().magic("ZRND").categories({{1, "a"}}).build(),
       RESULT_BAD_FORMAT},
      {"wrong magic, short", SigFileBuilder().magic("zrnl").no_end().build(), RESULT_BAD_FORMAT},
      {"no end record", SigFileBuilder().categories({{1, "a"}}).no_end().build(), RESULT_IO_ERROR},
      {"ends inside a record header",
       SigFileBuilder().categories({{1, "a"}}).no_end().raw({0xFF, 0xFF, 0}).build(),
       RESULT_IO_ERROR},
      {"payload runs past the end",
       SigFileBuilder().record_claiming(10, 69, Bytes(68, 0)).no_end().build(), RESULT_IO_ERROR},
      {"skipped payload runs past the end",
       SigFileBuilder().record_claiming(18, 1000, Bytes(10, 0)).no_end().build(), RESULT_IO_ERROR},
      {"damaged checksum", SigFileBuilder().categories({{1, "a"}}).damage_checksum().build(),
       RESULT_BAD_FORMAT},
      {"checksum over the whole file with bytes after the end",
       SigFileBuilder().after_end({1, 2, 3}).checksum_whole_file().build(), RESULT_BAD_FORMAT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load_bytes(c.file).result, c.result) << c.what;
  }
}

TEST(Loader, MissingFileIsAnIoError) {
  Context context(loaded_database_create());
  EXPECT_EQ(load_signature_file("/nonexistent/zurin/db.zrnl", context.get()), RESULT_IO_ERROR);
  EXPECT_TRUE(all_empty(*context));
}

TEST(Loader, SizeFieldBeyondTheFileIsNoMemoryOrAShortRead) {
  // The buffer comes first: a size that cannot be had is NO_MEMORY, one that
  // can is read and comes up short. (The 4 GiB case under a real address
  // space limit is in the memory-bound tests.)
  const Bytes file = SigFileBuilder().record_claiming(10, 0xFFFFFFFFu, Bytes(100, 0)).build();
  testing::fail_allocations_after(1);  // the context is had, the table is not
  EXPECT_EQ(load_bytes(file).result, RESULT_NO_MEMORY);
  testing::fail_allocations_after(-1);
  const Bytes one_mib = SigFileBuilder().record_claiming(10, 1u << 20, Bytes(100, 0)).build();
  EXPECT_EQ(load_bytes(one_mib).result, RESULT_IO_ERROR);
}

TEST(Loader, AllocationFailureIsNoMemoryAndKeepsWhatWasPlaced) {
  test::TempDir dir;
  const std::string path =
      dir.write("db.zrnl", SigFileBuilder().categories({{1, "a"}}).vendors({{2, "b"}}).build());
  Context context(loaded_database_create());
  testing::fail_allocations_after(1);  // the category table succeeds, the vendor table fails
  const int result = load_signature_file(path.c_str(), context.get());
  testing::fail_allocations_after(-1);
  EXPECT_EQ(result, RESULT_NO_MEMORY);
  EXPECT_EQ(context->category_count, 1u);  // released with the context
  EXPECT_EQ(context->vendors, nullptr);
}

TEST(Loader, FailedLoadLeavesEveryTableForRelease) {
  // Checked for leaks under the sanitizers: a bad checksum, found once the
  // whole file is read, leaves every table in the context, and releasing the
  // context frees them.
  produce::SignatureModel model = test::random_model(3, 4);
  model.trusted_vendor_version = 0x00010002;
  const Bytes sound = SigFileBuilder().model(model).build();
  ASSERT_EQ(sound, produce::write_signature(model));
  ASSERT_EQ(load_bytes(sound).result, RESULT_OK);

  Load l = load(SigFileBuilder().model(model).damage_checksum());
  EXPECT_EQ(l.result, RESULT_BAD_FORMAT);
  EXPECT_EQ(l.context->app_count, 4u);
  EXPECT_EQ(l.context->version_rule_count, 4u);
  EXPECT_NE(l.context->group_membership, nullptr);
  EXPECT_NE(l.context->trusted_vendor_version, nullptr);
}

}  // namespace
}  // namespace zurin::sigdb
