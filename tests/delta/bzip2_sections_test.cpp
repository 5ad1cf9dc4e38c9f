#include "delta/bzip2_sections.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

#include "delta/delta_file.h"

namespace zurin::delta {
namespace {

constexpr std::size_t kFill1 = 100000 - 19;  // coded bytes a level-1 block is filled with

Bytes noise(std::size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Bytes of which no two neighbours are equal: each one codes as one byte.
Bytes runless(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i % 251);
  return out;
}

// Mostly zeros, as difference bytes are: a random byte every `gap` bytes.
Bytes sparse(std::size_t size, std::size_t gap, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size, 0);
  for (std::size_t i = gap - 1; i < size; i += gap) out[i] = static_cast<uint8_t>(rng() | 1);
  return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes run_of(std::size_t length, uint8_t byte) { return Bytes(length, byte); }

// Sections backed by byte strings, which must outlive them, written out in pieces of an odd size so
// that runs and blocks straddle the pieces.
std::vector<Bzip2Section> sections_of(const std::vector<Bytes>& parts) {
  std::vector<Bzip2Section> sections;
  for (const Bytes& part : parts) {
    sections.push_back({part.size(), [&part](uint64_t begin, uint64_t end, const Bzip2Sink& write) {
                          for (uint64_t at = begin; at < end; at += 10007) {
                            const uint64_t n = std::min<uint64_t>(10007, end - at);
                            write(std::span(part).subspan(at, n));
                          }
                        }});
  }
  return sections;
}

// What one compressor writes for the same sections, a block closed after each.
Bytes serial_stream(const std::vector<Bytes>& parts, int level) {
  Bzip2Writer writer(level);
  for (const Bytes& part : parts) {
    writer.write(part);
    writer.end_block();
  }
  std::optional<Bytes> out = writer.finish();
  EXPECT_TRUE(out.has_value());
  return out.value_or(Bytes{});
}

struct Case {
  std::string name;
  int level;         // as given to the compressor
  int serial_level;  // the level the serial stream is made at
  std::vector<Bytes> parts;
};

std::vector<Case> cases() {
  std::vector<Case> all = {
      {"no sections", 1, 1, {}},
      {"empty sections", 9, 9, {{}, {}, {}}},
      {"one byte between empty ones", 1, 1, {{}, {42}, {}}},
      {"exactly a block's fill", 1, 1, {runless(kFill1)}},
      // The block is full when the last byte starts its run: that byte
      // begins a second block.
      {"a block's fill and one byte", 1, 1, {runless(kFill1 + 1)}},
      {"a block's fill and two bytes", 1, 1, {runless(kFill1 + 2), {7}}},
      {"several blocks of random bytes", 1, 1, {noise(350000, 1)}},
      {"mostly zeros over two 900k blocks", 9, 9, {sparse(4000000, 20, 2)}},
      {"delta-like sections", 2, 2, {runless(1000), sparse(700000, 9, 3), noise(150000, 4)}},
      // 150000 coded bytes need level 2; a million zeros code to 19.6k bytes.
      {"fitting level, by coded size",
       kBzip2FittingLevel,
       2,
       {run_of(1000000, 0), runless(150000), {}}},
      {"fitting level, a section over 900k", kBzip2FittingLevel, 9, {{1, 2}, noise(1000000, 5)}},
  };
  // A run that starts just before or at the point where the block is full,
  // of lengths about the 4-byte threshold and the 255-byte limit.
  for (std::size_t before : {kFill1 - 5, kFill1 - 4, kFill1 - 1, kFill1}) {
    for (std::size_t run : {1, 3, 4, 5, 255, 256, 1000}) {
      all.push_back({"run of " + std::to_string(run) + " after " + std::to_string(before),
                     1,
                     1,
                     {runless(before) + run_of(run, 0xEE) + runless(300)}});
    }
  }
  return all;
}

Bytes decompressed(const Bytes& stream, std::size_t expected_size) {
  Bytes out(expected_size + 1);
  auto size = static_cast<unsigned int>(out.size());
  const int r =
      BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                 const_cast<char*>(reinterpret_cast<const char*>(stream.data())),
                                 static_cast<unsigned int>(stream.size()), 0, 0);
  EXPECT_EQ(r, BZ_OK);
  out.resize(size);
  return out;
}

TEST(Bzip2Sections, IsTheStreamOneCompressorWrites) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Bytes serial = serial_stream(c.parts, c.serial_level);
    Bytes whole;
    for (const Bytes& part : c.parts) whole = whole + part;
    const std::vector<Bzip2Section> sections = sections_of(c.parts);
    // Threads, and memory for as many compressors or for one only.
    const struct {
      unsigned threads;
      uint64_t memory;
    } budgets[] = {{1, UINT64_MAX}, {2, UINT64_MAX}, {8, UINT64_MAX}, {8, 1}};
    for (const auto& [threads, memory] : budgets) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << memory << " bytes");
      const std::optional<Bytes> stitched =
          bzip2_compress_sections(sections, c.level, threads, {}, memory);
      ASSERT_TRUE(stitched.has_value());
      EXPECT_TRUE(*stitched == serial) << stitched->size() << " bytes against " << serial.size();
      EXPECT_TRUE(decompressed(*stitched, whole.size()) == whole);
    }
  }
}

TEST(Bzip2Sections, RefusesALevelBeyondBzip2s) {
  const std::vector<Bytes> parts = {noise(1000, 6)};
  for (int level : {-1, 10}) EXPECT_FALSE(bzip2_compress_sections(sections_of(parts), level, 2));
}

TEST(Bzip2Sections, ReportsProgressFromTheCallingThread) {
  const std::vector<Bytes> parts = {noise(500000, 7)};
  const std::vector<Bzip2Section> sections = sections_of(parts);
  const std::thread::id caller = std::this_thread::get_id();
  uint64_t last = 0;
  bool elsewhere = false;
  const auto progress = [&](uint64_t done, uint64_t total) {
    elsewhere |= std::this_thread::get_id() != caller;
    EXPECT_EQ(total, parts[0].size());
    EXPECT_GE(done, last);
    last = done;
  };
  ASSERT_TRUE(bzip2_compress_sections(sections, 1, 4, progress).has_value());
  EXPECT_FALSE(elsewhere);
  last = 0;
  ASSERT_TRUE(bzip2_compress_sections(sections, 1, 1, progress).has_value());
  EXPECT_EQ(last, parts[0].size());
}

}  // namespace
}  // namespace zurin::delta
