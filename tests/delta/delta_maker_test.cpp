#include "delta/delta_maker.h"

#include <gtest/gtest.h>

#include <bzlib.h>
#include <sched.h>

#include <random>

#include "common/byte_order.h"
#include "produce/signature_scan.h"
#include "produce/signature_writer.h"
#include "sigdb/delta_format.h"
#include "support/random_model.h"
#include "support/sigfile_builder.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"
#include "update/delta_reconstruct.h"
#include "zurin.h"

namespace zurin::delta {
namespace {

using produce::AppRow;
using produce::DeltaScan;
using produce::describe_fault;
using produce::scan_delta;
using produce::write_signature;
using test::SigFileBuilder;

Bytes noise(std::size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// The delta of any two files, rebuilt by the library's reconstruction.
Bytes applied(const Bytes& old_file, const Bytes& new_file, std::size_t* delta_size = nullptr) {
  const MadeDelta made = make_delta(old_file, new_file);
  EXPECT_EQ(made.error, DeltaError::none);
  const DeltaScan scan = scan_delta(made.file);
  EXPECT_TRUE(scan.ok()) << describe_fault(scan);
  if (delta_size) *delta_size = made.file.size();
  auto result =
      update::delta_reconstruct(made.file.data() + 32, static_cast<uint32_t>(made.file.size() - 32),
                                old_file.data(), static_cast<uint32_t>(old_file.size()));
  if (!result) {
    ADD_FAILURE() << "the library refused the delta";
    return {};
  }
  return Bytes(result->bytes.get(), result->bytes.get() + result->size);
}

std::vector<AppRow> many_apps(uint32_t count, uint32_t first_id) {
  std::vector<AppRow> apps;
  for (uint32_t i = 0; i < count; ++i) {
    apps.push_back({first_id + i, "Application number " + std::to_string(i), i % 17, i * 3});
  }
  return apps;
}

TEST(DeltaMaker, AnyPairRoundTrips) {
  const Bytes random = noise(100000, 1);
  Bytes edited = random;
  for (std::size_t i = 0; i < edited.size(); i += 997) edited[i] ^= 0x5A;  // scattered edits
  Bytes moved(random.begin() + 40000, random.end());  // a block moved to the front
  moved.insert(moved.end(), random.begin(), random.begin() + 40000);
  Bytes inserted = random;
  inserted.insert(inserted.begin() + 5000, 3000, 0x11);
  const Bytes model_a = write_signature(test::random_model(4, 300));
  const Bytes model_b = write_signature(test::random_model(5, 310));

  struct Case {
    const char* what;
    Bytes old_file, new_file;
  } cases[] = {
      {"identical", random, random},
      {"scattered edits", random, edited},
      {"moved block", random, moved},
      {"inserted run", random, inserted},
      {"unrelated", random, noise(70000, 2)},
      {"empty new", random, {}},
      {"empty old", {}, random},
      {"both empty", {}, {}},
      {"one byte each", {7}, {9}},
      {"structured, different databases", model_a, model_b},
      {"structured, shrunk", model_a, SigFileBuilder().build()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(applied(c.old_file, c.new_file), c.new_file);
  }
}

// Bodies whose sections are longer than a 900k bzip2 block: the compressor
// asks for each block's bytes apart, from the middle of a section.
TEST(DeltaMaker, SectionsOverSeveralBlocksRoundTrip) {
  const Bytes old_file = noise(1 << 20, 3);
  // 24-byte pieces from anywhere in the old file: a control triple each,
  // 1.5 MB of them.
  std::mt19937 rng(4);
  Bytes pieces;
  while (pieces.size() < (3u << 20)) {
    const std::size_t at = rng() % (old_file.size() - 24);
    pieces.insert(pieces.end(), old_file.begin() + at, old_file.begin() + at + 24);
  }
  EXPECT_EQ(applied(old_file, pieces), pieces);
  EXPECT_EQ(applied(old_file, noise(2500000, 5)), noise(2500000, 5));  // the extra section
}

// Through the exported patch operation: the header names both versions, and
// the result is the new file.
TEST(DeltaMaker, PatchedSignatureFileIsTheNewOne) {
  const Bytes old_file = SigFileBuilder().version(0x00010002).apps(many_apps(2000, 1)).build();
  const Bytes new_file =
      SigFileBuilder().version(0x00010003).categories({{1, "x"}}).apps(many_apps(2000, 1)).build();
  const MadeDelta made = make_delta(old_file, new_file);
  const DeltaScan scan = scan_delta(made.file);
  EXPECT_EQ(scan.version, 0x00010003u);
  EXPECT_EQ(scan.base_version, 0x00010002u);

  test::TempDir dir;
  const std::string old_path = dir.write("old.zrnl", old_file);
  const std::string delta_path = dir.write("d.zrnd", made.file);
  const std::string out = dir.file("out.zrnl");
  ASSERT_EQ(zurin_sig_patch(old_path.c_str(), delta_path.c_str(), out.c_str()), RESULT_OK);
  EXPECT_EQ(test::read_file(out), new_file);
  // 280 kB of applications behind a new record: the delta stays small.
  EXPECT_LT(made.file.size(), 1000u);
}

// Every application id one higher: one long approximate match, whose diff
// bytes are zero but for the ids, instead of a thousand short exact ones.
TEST(DeltaMaker, RenumberedIdsCostLittle) {
  const Bytes old_file = SigFileBuilder().apps(many_apps(5000, 1)).build();
  const Bytes new_file = SigFileBuilder().apps(many_apps(5000, 2)).build();
  std::size_t size = 0;
  EXPECT_EQ(applied(old_file, new_file, &size), new_file);
  EXPECT_LT(size, 2000u) << "of " << new_file.size() << " bytes";
}

// The control block of a made delta, decompressed.
int32_t control_length_of(const Bytes& delta) {
  const std::size_t stream = delta.size() - sigdb::kHeaderSize - sigdb::kDeltaSizeTrailerSize;
  unsigned int length = load_u32(delta.data() + delta.size() - sigdb::kDeltaSizeTrailerSize);
  Bytes body(length);
  char* source =
      const_cast<char*>(reinterpret_cast<const char*>(delta.data() + sigdb::kHeaderSize));
  EXPECT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(body.data()), &length, source,
                                       static_cast<unsigned int>(stream), 0, 0),
            BZ_OK);
  return sigdb::load_body_header(body.data()).control_length;
}

// A new file that is the old one with bytes changed here and there, the
// last bytes before the ends of the ranges matched on separate threads
// among them: one step over the whole file, as one scan would make it. A
// range cut off before changed bytes, or a range that starts in another
// alignment and leaves it at once, must not leave extra bytes or an empty
// step at the seam.
TEST(DeltaMaker, ChangedBytesAtRangeEndsStayInOneStep) {
  const Bytes old_file = noise(1 << 20, 6);
  Bytes new_file = old_file;
  for (std::size_t i = 500; i < new_file.size(); i += 4099) ++new_file[i];
  for (std::size_t n = 1; n < 8; ++n) {
    for (std::size_t back = 1; back <= 3; ++back) ++new_file[new_file.size() * n / 8 - back];
  }
  const MadeDelta made = make_delta(old_file, new_file);
  ASSERT_EQ(made.error, DeltaError::none);
  EXPECT_EQ(control_length_of(made.file), static_cast<int32_t>(sigdb::kControlTripleSize));
  EXPECT_EQ(applied(old_file, new_file), new_file);
}

// Files of several MiB are indexed in chunks and matched in ranges on
// several threads: stretches that cross a chunk's end, or are longer than a
// chunk's overlap, are still found whole, and the delta is the same bytes
// however many processors the maker may use.
TEST(DeltaMaker, LargeFilesAreMatchedAcrossChunksAlike) {
  const Bytes old_file = noise(1536 << 10, 4);  // three chunks of 512 KiB
  const auto from_old = [&](std::size_t at, std::size_t n) {
    return Bytes(old_file.begin() + static_cast<std::ptrdiff_t>(at),
                 old_file.begin() + static_cast<std::ptrdiff_t>(at + n));
  };
  Bytes new_file = from_old((512 << 10) - 3000, 6000);             // across a chunk's end
  const Bytes long_run = from_old((1024 << 10) - 100000, 200000);  // longer than the overlap
  new_file.insert(new_file.end(), long_run.begin(), long_run.end());
  const Bytes fresh = noise(5000, 5);
  new_file.insert(new_file.end(), fresh.begin(), fresh.end());
  Bytes edited = from_old(100, 1 << 20);  // crosses two chunk ends and the ranges
  for (std::size_t i = 0; i < edited.size(); i += 4099) edited[i] ^= 1;
  new_file.insert(new_file.end(), edited.begin(), edited.end());

  std::size_t size = 0;
  EXPECT_EQ(applied(old_file, new_file, &size), new_file);
  EXPECT_LT(size, 20000u) << "of " << new_file.size() << " bytes";

  const MadeDelta everywhere = make_delta(old_file, new_file);
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const MadeDelta on_one = make_delta(old_file, new_file);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(on_one.file, everywhere.file);
}

// Indexing the old file first and reading the new one after gives the same
// delta as the one call; make() refuses to run on an index it does not have.
TEST(DeltaMaker, TwoStagesGiveTheOneCallsDelta) {
  const Bytes old_file = noise(200000, 4);
  Bytes new_file = old_file;
  new_file.insert(new_file.begin() + 1000, 5000, 0x5A);
  DeltaMaker maker(old_file);
  ASSERT_EQ(maker.index(), DeltaError::none);
  const MadeDelta staged = maker.make(new_file);
  ASSERT_EQ(staged.error, DeltaError::none);
  EXPECT_EQ(staged.file, make_delta(old_file, new_file).file);
  EXPECT_EQ(maker.make(new_file).error, DeltaError::no_memory);
  EXPECT_EQ(DeltaMaker(old_file).make(new_file).error, DeltaError::no_memory);
}

TEST(DeltaMaker, ReportsProgressThroughEveryStage) {
  const Bytes file = noise(3 << 20, 3);
  bool sorted = false, matched = false, compressed = false;
  double last = 0;
  make_delta(file, file, [&](DeltaStage stage, double fraction) {
    EXPECT_GE(fraction, 0.0);
    EXPECT_LE(fraction, 1.0);
    sorted |= stage == DeltaStage::sorting;
    matched |= stage == DeltaStage::matching;
    compressed |= stage == DeltaStage::compressing;
    last = fraction;
  });
  EXPECT_TRUE(sorted && matched && compressed);
  EXPECT_EQ(last, 1.0);
}

}  // namespace
}  // namespace zurin::delta
