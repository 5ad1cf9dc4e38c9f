#include "sigdb/crc32.h"

#include <gtest/gtest.h>

#include <random>

#include "support/bytes.h"

namespace zurin::sigdb {
namespace {

using test::Bytes;
using test::reference_crc32_update;

TEST(Crc32, KnownValues) {
  EXPECT_EQ(crc32_update(0, "abc", 3), 0xCA6598D0u);
  const uint8_t minimal_stream[] = {0xFF, 0xFF, 0, 0, 0, 0};
  EXPECT_EQ(crc32_update(0, minimal_stream, 6), 0x2EA06C40u);
  // The common CRC-32 is this update from all ones, inverted.
  EXPECT_EQ(crc32_update(0xFFFFFFFFu, "123456789", 9) ^ 0xFFFFFFFFu, 0xCBF43926u);
}

TEST(Crc32, EmptyInputReturnsStartValue) {
  for (uint32_t start : {0u, 1u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(crc32_update(start, nullptr, 0), start);
    EXPECT_EQ(crc32_update(start, "x", 0), start);
  }
}

TEST(Crc32, LeadingZeroBytesFromZeroChangeNothing) {
  const uint8_t zeros_then_abc[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'};
  EXPECT_EQ(crc32_update(0, zeros_then_abc, sizeof zeros_then_abc), 0xCA6598D0u);
}

TEST(Crc32, MatchesZlibOverRandomDataLengthsAndAlignments) {
  std::mt19937 rng(12345);
  Bytes data(4096 + 16);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (int round = 0; round < 2000; ++round) {
    const std::size_t offset = rng() % 16;
    const std::size_t length = (round < 300) ? static_cast<std::size_t>(round) : rng() % 4096;
    const uint32_t start = (round % 3 == 0) ? 0u : static_cast<uint32_t>(rng());
    const uint8_t* p = data.data() + offset;
    ASSERT_EQ(crc32_update(start, p, static_cast<uint32_t>(length)),
              reference_crc32_update(start, p, length))
        << "offset " << offset << " length " << length << " start " << start;
  }
}

TEST(Crc32, PiecesEqualTheWhole) {
  std::mt19937 rng(7);
  Bytes data(1000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  const uint32_t whole = crc32_update(0, data.data(), 1000);
  for (uint32_t cut : {0u, 1u, 5u, 8u, 13u, 500u, 999u, 1000u}) {
    uint32_t v = crc32_update(0, data.data(), cut);
    v = crc32_update(v, data.data() + cut, 1000 - cut);
    EXPECT_EQ(v, whole) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace zurin::sigdb
