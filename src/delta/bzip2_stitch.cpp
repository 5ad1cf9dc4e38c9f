/*
 * Joins one-block bzip2 streams into a single stream by copying bits, without recompressing. The
 * constructor writes the stream header, each add() checks one stream and appends its block without
 * header and end marker, and finish() closes with one end marker. Blocks need not end on a byte
 * boundary, so everything goes through put_bits(), which continues at bit bits_ of out_. Streams
 * must be added in block order, since both the output and the combined CRC depend on it.
 */
#include "delta/bzip2_stitch.h"

#include <array>
#include <optional>

namespace zurin::delta {
namespace {

constexpr uint64_t kBlockMagic = 0x314159265359;
constexpr uint64_t kEndMagic = 0x177245385090;
constexpr std::size_t kHeaderBytes = 4;
constexpr uint64_t kHeaderBits = kHeaderBytes * 8;
constexpr unsigned kMagicBits = 48;
constexpr unsigned kCrcBits = 32;
constexpr uint64_t kEndBits = kMagicBits + kCrcBits;

// `count` bits (at most 64) from bit `at` on.
uint64_t bits_at(std::span<const uint8_t> bytes, uint64_t at, unsigned count) {
  uint64_t v = 0;
  for (uint64_t bit = at; bit < at + count; ++bit)
    v = v << 1 | ((bytes[bit / 8] >> (7 - bit % 8)) & 1);
  return v;
}

struct OneBlock {
  uint32_t crc = 0;
  uint64_t end_bit = 0;  // where the block's bits stop and the end marker starts
};

// A one-block stream ends in its end marker, whose CRC equals the block's,
// and 0 to 7 zero bits; the end magic cannot match itself shifted by fewer
// than 8 bits, so at most one of those places fits.
std::optional<OneBlock> parse_one_block(std::span<const uint8_t> s, int level) {
  // 32 + 48 + 32 + 80 = 192 bits, so anything under 24 bytes is refused before a fixed offset is
  // read.
  constexpr uint64_t kSmallest = kHeaderBits + kMagicBits + kCrcBits + kEndBits;
  if (s.size() * 8 < kSmallest) return std::nullopt;
  if (s[0] != 'B' || s[1] != 'Z' || s[2] != 'h' || s[3] != '0' + level) return std::nullopt;
  if (bits_at(s, kHeaderBits, kMagicBits) != kBlockMagic) return std::nullopt;
  OneBlock block;
  block.crc = static_cast<uint32_t>(bits_at(s, kHeaderBits + kMagicBits, kCrcBits));
  const uint64_t total = s.size() * 8;
  for (unsigned padding = 0; padding < 8; ++padding) {
    const uint64_t marker = total - padding - kEndBits;
    if (marker < kHeaderBits + kMagicBits + kCrcBits) break;
    // A set bit here would lie in every longer padding too, so the search ends.
    if ((s.back() & ((1u << padding) - 1)) != 0) break;
    if (bits_at(s, marker, kMagicBits) == kEndMagic &&
        bits_at(s, marker + kMagicBits, kCrcBits) == block.crc) {
      block.end_bit = marker;
      return block;
    }
  }
  return std::nullopt;
}

}  // namespace

Bzip2Stitcher::Bzip2Stitcher(int level) : level_(level) {
  put_value(uint64_t{'B'} << 24 | uint64_t{'Z'} << 16 | uint64_t{'h'} << 8 |
                static_cast<uint64_t>('0' + level),
            32);
}

void Bzip2Stitcher::reserve(std::size_t stream_bytes) {
  out_.reserve(out_.size() + stream_bytes + kEndBits / 8 + 1);
}

// The stream is checked before any bit is written, so a refused one leaves the output as it was.
bool Bzip2Stitcher::add(std::span<const uint8_t> stream) {
  const std::optional<OneBlock> block = parse_one_block(stream, level_);
  if (!block) return false;
  put_bits(stream.subspan(kHeaderBytes), block->end_bit - kHeaderBits);
  // Rotated left by one bit before the XOR, as bzip2 decoders do when they check the total.
  combined_crc_ = (combined_crc_ << 1 | combined_crc_ >> 31) ^ block->crc;
  return true;
}

Bytes Bzip2Stitcher::finish() && {
  put_value(kEndMagic, kMagicBits);
  put_value(combined_crc_, kCrcBits);
  return std::move(out_);
}

// The first `count` bits of `bits`, after those written.
void Bzip2Stitcher::put_bits(std::span<const uint8_t> bits, uint64_t count) {
  const std::size_t whole = static_cast<std::size_t>((count + 7) / 8);
  const unsigned shift = static_cast<unsigned>(bits_ % 8);
  if (shift == 0) {
    out_.insert(out_.end(), bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(whole));
  } else {
    for (std::size_t i = 0; i < whole; ++i) {
      // With shift 3, the byte's top 5 bits fill the last byte and its low 3 start a new one.
      out_.back() = static_cast<uint8_t>(out_.back() | bits[i] >> shift);
      out_.push_back(static_cast<uint8_t>(bits[i] << (8 - shift)));
    }
  }
  bits_ += count;
  out_.resize(static_cast<std::size_t>((bits_ + 7) / 8));
  // Clears what was copied past `count`, because the next call ORs into these places. At 45 bits
  // the mask keeps the top 5.
  if (bits_ % 8 != 0) out_.back() = static_cast<uint8_t>(out_.back() & (0xFF00u >> (bits_ % 8)));
}

void Bzip2Stitcher::put_value(uint64_t value, unsigned count) {
  std::array<uint8_t, 8> bytes{};
  // Moves the value to the top, where put_bits() starts reading; `count` must be 1 to 64.
  const uint64_t aligned = value << (64 - count);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(aligned >> (56 - 8 * i));
  put_bits(bytes, count);
}

}  // namespace zurin::delta
