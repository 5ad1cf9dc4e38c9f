#include "ident/md5.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/test_bytes.h"

namespace zurin::ident {
namespace {

std::string md5_hex(const void* data, std::size_t size) {
  uint8_t out[kMd5Size];
  EXPECT_EQ(md5_digest(data, static_cast<uint32_t>(size), out), out);
  return test::hex(out, sizeof out);
}

std::string md5_hex(const std::string& s) { return md5_hex(s.data(), s.size()); }

std::string oracle_hex(const void* data, std::size_t size) {
  const test::Digest d = test::reference_md5(data, size);
  return test::hex(d.data(), d.size());
}

TEST(Md5, Rfc1321TestSuite) {
  const struct {
    const char* input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      // 62 bytes: too little room left in the last block for the length.
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      // 80 bytes: more than one block.
      {"1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(md5_hex(c.input), c.digest) << '"' << c.input << '"';
}

TEST(Md5, NullDataWithLengthZeroIsTheEmptyString) {
  EXPECT_EQ(md5_hex(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
}

// Around the lengths where the padding changes shape: 55 bytes is the longest
// tail that takes the length field in its own block, 56 the shortest that
// needs a second, and 63, 64, 65 cross a block boundary.
TEST(Md5, PaddingBoundariesAgreeWithOpenSsl) {
  for (std::size_t size : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u}) {
    std::string s(size, 'x');
    for (std::size_t n = 0; n < size; ++n) s[n] = static_cast<char>('a' + n % 26);
    EXPECT_EQ(md5_hex(s), oracle_hex(s.data(), s.size())) << size << " bytes";
  }
}

TEST(Md5, RandomInputsAgreeWithOpenSsl) {
  std::mt19937 rng(20240601u);
  std::vector<uint8_t> buf(1 << 20);
  for (uint8_t& b : buf) b = static_cast<uint8_t>(rng());
  std::uniform_int_distribution<std::size_t> length(0, 300);
  for (int round = 0; round < 500; ++round) {
    const std::size_t size = length(rng);
    // Odd offsets too: the input has no alignment.
    const std::size_t offset = static_cast<std::size_t>(rng() % 7);
    EXPECT_EQ(md5_hex(buf.data() + offset, size), oracle_hex(buf.data() + offset, size))
        << size << " bytes at offset " << offset;
  }
  EXPECT_EQ(md5_hex(buf.data(), buf.size()), oracle_hex(buf.data(), buf.size()));
}

// Pieces of any size, fed in turn, give the digest of the whole; the object
// starts over after finish.
TEST(Md5, PiecesGiveTheDigestOfTheWhole) {
  std::mt19937 rng(77);
  std::vector<uint8_t> buf(20000);
  for (uint8_t& b : buf) b = static_cast<uint8_t>(rng());
  Md5 md5;
  for (int round = 0; round < 100; ++round) {
    const std::size_t size = round < 3 ? static_cast<std::size_t>(round) : rng() % buf.size();
    const std::size_t max_piece = round % 2 == 0 ? 70 : 3000;
    for (std::size_t at = 0; at < size;) {
      const std::size_t piece = std::min<std::size_t>(rng() % (max_piece + 1), size - at);
      md5.update(buf.data() + at, piece);
      at += piece;
    }
    uint8_t out[kMd5Size];
    md5.finish(out);
    ASSERT_EQ(test::hex(out, sizeof out), md5_hex(buf.data(), size)) << size << " bytes";
  }
}

}  // namespace
}  // namespace zurin::ident
