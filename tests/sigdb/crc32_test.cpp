#include "sigdb/crc32.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>

#include "sigdb/crc32_kernels.h"
#include "support/test_bytes.h"

namespace zurin::sigdb {
namespace {

using test::Bytes;

// The register update one bit at a time, as the format defines it.
uint32_t bitwise_byte(uint32_t v, uint8_t byte) {
  v ^= byte;
  for (int bit = 0; bit < 8; ++bit) v = (v & 1u) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
  return v;
}

uint32_t bitwise_crc32(uint32_t v, const uint8_t* p, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) v = bitwise_byte(v, p[k]);
  return v;
}

Bytes random_bytes(std::size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data(size);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  return data;
}

// Every test runs once for each kernel, whatever the dispatcher would pick;
// a kernel this CPU cannot run is skipped.
class Crc32Kernels : public ::testing::TestWithParam<Crc32KernelId> {
 protected:
  void SetUp() override {
    if (!crc32_kernel_available(GetParam())) {
      GTEST_SKIP() << crc32_kernel_name(GetParam()) << " is not available on this CPU";
    }
    kernel_ = crc32_kernel(GetParam());
  }
  uint32_t crc(uint32_t v, const void* p, std::size_t n) const {
    return kernel_(v, p, static_cast<uint32_t>(n));
  }
  Crc32Kernel kernel_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(AllKernels, Crc32Kernels, ::testing::ValuesIn(kCrc32KernelIds),
                         [](const auto& test_param) {
                           return std::string(crc32_kernel_name(test_param.param));
                         });

TEST_P(Crc32Kernels, KnownValues) {
  EXPECT_EQ(crc(0, "abc", 3), 0xCA6598D0u);
  const uint8_t minimal_stream[] = {0xFF, 0xFF, 0, 0, 0, 0};
  EXPECT_EQ(crc(0, minimal_stream, 6), 0x2EA06C40u);
  // The common CRC-32 is this update from all ones, inverted.
  EXPECT_EQ(crc(0xFFFFFFFFu, "123456789", 9) ^ 0xFFFFFFFFu, 0xCBF43926u);
  // Leading zero bytes from a zero register change nothing, at any length.
  Bytes zeros_then_abc(300, 0);
  zeros_then_abc.insert(zeros_then_abc.end(), {'a', 'b', 'c'});
  EXPECT_EQ(crc(0, zeros_then_abc.data(), zeros_then_abc.size()), 0xCA6598D0u);
}

TEST_P(Crc32Kernels, EmptyInputReturnsStartValue) {
  for (uint32_t start : {0u, 1u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(crc(start, nullptr, 0), start);
    EXPECT_EQ(crc(start, "x", 0), start);
  }
}

// Every length from 0 to 4096 at every alignment from 0 to 63, each from its
// own start value; the bit-by-bit register of each prefix comes from one pass.
TEST_P(Crc32Kernels, EveryLengthAtEveryAlignmentMatchesBitwise) {
  constexpr std::size_t kMaxLength = 4096, kAlignments = 64;
  // 64-byte aligned storage, so offset k is k bytes past a cache-line start.
  alignas(64) static uint8_t buffer[kMaxLength + kAlignments];
  const Bytes data = random_bytes(sizeof buffer, 99);
  std::copy(data.begin(), data.end(), buffer);
  std::mt19937 rng(5);
  for (std::size_t offset = 0; offset < kAlignments; ++offset) {
    const uint8_t* p = buffer + offset;
    const uint32_t start = offset % 4 == 0 ? 0u : static_cast<uint32_t>(rng());
    uint32_t expected = start;
    for (std::size_t length = 0; length <= kMaxLength; ++length) {
      ASSERT_EQ(crc(start, p, length), expected)
          << "offset " << offset << " length " << length << " start " << start;
      if (length < kMaxLength) expected = bitwise_byte(expected, p[length]);
    }
  }
}

TEST_P(Crc32Kernels, RandomLargeInputsMatchBitwiseAndZlib) {
  const Bytes data = random_bytes(3 << 20, 2024);
  std::mt19937 rng(11);
  for (int round = 0; round < 6; ++round) {
    const std::size_t offset = rng() % 4096;
    const std::size_t length = 4096 + rng() % (data.size() - 4096 - offset);
    const uint32_t start = static_cast<uint32_t>(rng());
    const uint8_t* p = data.data() + offset;
    EXPECT_EQ(crc(start, p, length), bitwise_crc32(start, p, length))
        << "offset " << offset << " length " << length;
  }
  EXPECT_EQ(crc(0, data.data(), data.size()),
            test::reference_crc32_update(0, data.data(), data.size()));
}

// Lengths around multiples of the folding strides, at a few
// alignments.
TEST_P(Crc32Kernels, LengthsAroundLargeBlocksMatchBitwise) {
  const Bytes data = random_bytes(3 * 18432 + 64, 31);
  std::mt19937 rng(13);
  for (std::size_t blocks : {1u, 2u, 3u}) {
    for (std::size_t delta : {0u, 1u, 15u, 16u, 17u, 127u, 128u, 129u}) {
      for (std::size_t offset : {0u, 1u, 7u, 33u}) {
        for (std::size_t length : {blocks * 18432 - delta, blocks * 18432 + delta}) {
          if (offset + length > data.size()) continue;
          const uint32_t start = static_cast<uint32_t>(rng());
          const uint8_t* p = data.data() + offset;
          ASSERT_EQ(crc(start, p, length), bitwise_crc32(start, p, length))
              << "offset " << offset << " length " << length;
        }
      }
    }
  }
}

// Pieces of any size, fed one after the other, give the value of the whole.
TEST_P(Crc32Kernels, PiecesInAnySplitEqualTheWhole) {
  const Bytes data = random_bytes(64 << 10, 7);
  const uint32_t whole = bitwise_crc32(0x12345678u, data.data(), data.size());
  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    // Mostly short pieces, sometimes empty, sometimes long ones.
    const std::size_t max_piece = round % 4 == 0 ? 20000 : round % 4 == 1 ? 300 : 70;
    uint32_t v = 0x12345678u;
    std::size_t at = 0;
    while (at < data.size()) {
      const std::size_t piece = std::min<std::size_t>(rng() % (max_piece + 1), data.size() - at);
      v = crc(v, data.data() + at, piece);
      at += piece;
    }
    ASSERT_EQ(v, whole) << "round " << round;
  }
}

TEST(Crc32Dispatch, UsesTheFastestAvailableKernel) {
  // Widest first; the twins are never chosen.
  Crc32KernelId best = Crc32KernelId::kTable;
  for (Crc32KernelId id :
       {Crc32KernelId::kClmul512, Crc32KernelId::kClmul256, Crc32KernelId::kClmul128}) {
    if (crc32_kernel_available(id)) {
      best = id;
      break;
    }
  }
  EXPECT_EQ(crc32_selected_kernel(), best) << crc32_kernel_name(crc32_selected_kernel());
  const Bytes data = random_bytes(100000, 1);
  EXPECT_EQ(crc32_update(0, data.data(), 100000), bitwise_crc32(0, data.data(), 100000));
}

}  // namespace
}  // namespace zurin::sigdb
