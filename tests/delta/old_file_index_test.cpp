#include "delta/old_file_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "toolkit/bytes.h"

namespace zurin::delta {
namespace {

// Text with long repeats and near-repeats, as versions of a file have:
// copies of earlier stretches with a byte changed now and then.
Bytes repetitive(std::size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    if (out.size() < 64 || rng() % 4 == 0) {
      for (int i = 0; i < 16; ++i) out.push_back(static_cast<uint8_t>(rng() % 8));
      continue;
    }
    const std::size_t from = rng() % out.size();
    const std::size_t length = std::min<std::size_t>(1 + rng() % 300, out.size() - from);
    for (std::size_t i = 0; i < length; ++i) {
      const uint8_t b = out[from + i];
      out.push_back(rng() % 50 == 0 ? static_cast<uint8_t>(b + 1) : b);
    }
  }
  out.resize(size);
  return out;
}

int64_t common_prefix(const Bytes& old_file, std::size_t at, std::span<const uint8_t> wanted) {
  std::size_t n = 0;
  while (at + n < old_file.size() && n < wanted.size() && old_file[at + n] == wanted[n]) ++n;
  return static_cast<int64_t>(n);
}

// The answer is as long as the longest match anywhere (found by trying
// every place), it is a match where it says, and packed 3-byte entries give
// the same answers as 4-byte ones, over one chunk and over several.
TEST(OldFileIndex, FindsTheLongestMatchWithEitherEntryWidth) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{5000}, std::size_t{1200} << 10}) {
    const Bytes old_file = repetitive(size, static_cast<uint32_t>(size));
    OldFileIndex packed(old_file), unpacked(old_file, 0);
    ASSERT_TRUE(packed.build(2));
    ASSERT_TRUE(unpacked.build(2));
    if (size > 1) {
      EXPECT_LT(packed.bytes(), unpacked.bytes());
    }

    const Bytes queries = repetitive(3000, 99);
    std::mt19937 rng(7);
    for (int q = 0; q < 200; ++q) {
      const std::size_t from = rng() % old_file.size();
      // Half the queries start inside the old file (a match of some
      // length exists), half in unrelated text.
      const std::span<const uint8_t> wanted =
          q % 2 == 0 ? std::span<const uint8_t>(old_file).subspan(
                           from, std::min<std::size_t>(400, old_file.size() - from))
                     : std::span<const uint8_t>(queries).subspan(rng() % 2600, 400);
      const auto near = static_cast<int64_t>(rng() % old_file.size());
      const OldMatch a = packed.longest(wanted, near);
      const OldMatch b = unpacked.longest(wanted, near);
      ASSERT_EQ(a.position, b.position) << "size " << size << " query " << q;
      ASSERT_EQ(a.length, b.length) << "size " << size << " query " << q;
      ASSERT_EQ(common_prefix(old_file, static_cast<std::size_t>(a.position), wanted), a.length);
      if (size <= 5000) {
        int64_t longest = 0;
        for (std::size_t at = 0; at < old_file.size(); ++at) {
          longest = std::max(longest, common_prefix(old_file, at, wanted));
        }
        ASSERT_EQ(a.length, longest) << "size " << size << " query " << q;
      }
    }
  }
}

}  // namespace
}  // namespace zurin::delta
