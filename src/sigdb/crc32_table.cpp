// The portable kernel: eight table lookups per eight bytes.
#include "sigdb/crc32_kernels.h"

#include <array>
#include <cstddef>

#include "common/byte_order.h"

namespace zurin::sigdb {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// kTables[0] is the classic byte table; kTables[k][b] is the register after
// byte b followed by k zero bytes, which lets eight bytes be folded at once
// ("slicing by 8").
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables make_tables() {
  CrcTables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t v = b;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1u) ? (v >> 1) ^ kPolynomial : v >> 1;
    t[0][b] = v;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t b = 0; b < 256; ++b) {
      uint32_t prev = t[k - 1][b];
      t[k][b] = (prev >> 8) ^ t[0][prev & 0xFFu];
    }
  }
  return t;
}

constexpr CrcTables kTables = make_tables();

}  // namespace

uint32_t crc32_update_table(uint32_t value, const void* bytes, uint32_t length) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  uint32_t v = value;
  std::size_t n = length;
  for (; n >= 8; n -= 8, p += 8) {
    uint32_t lo = load_u32(p) ^ v;
    uint32_t hi = load_u32(p + 4);
    v = kTables[7][lo & 0xFFu] ^ kTables[6][(lo >> 8) & 0xFFu] ^ kTables[5][(lo >> 16) & 0xFFu] ^
        kTables[4][lo >> 24] ^ kTables[3][hi & 0xFFu] ^ kTables[2][(hi >> 8) & 0xFFu] ^
        kTables[1][(hi >> 16) & 0xFFu] ^ kTables[0][hi >> 24];
  }
  for (; n > 0; --n, ++p) v = (v >> 8) ^ kTables[0][(v ^ *p) & 0xFFu];
  return v;
}

}  // namespace zurin::sigdb
