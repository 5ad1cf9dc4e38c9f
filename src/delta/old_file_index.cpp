#include "delta/old_file_index.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "toolkit/parallel_jobs.h"

namespace zurin::delta {
namespace {

// Chunks of at least kMinChunk bytes, at most kMaxChunks of them. Each
// chunk sorting at once holds its 4-byte entries and the sorter's 256 KiB of
// buckets, so more chunks cost memory as well as search time: three for a
// 1 MiB file sort in about two thirds of the time two take.
constexpr std::size_t kMinChunk = std::size_t{320} << 10;
constexpr std::size_t kMaxChunks = 4;

static_assert(std::endian::native == std::endian::little,
              "packed entries are stored and read as the low bytes of 4-byte words");

}  // namespace

OldFileIndex::OldFileIndex(std::span<const uint8_t> old_file, std::size_t packed_limit)
    : old_(old_file), packed_limit_(std::min(packed_limit, kPackedLimit)) {
  if (old_.empty()) return;
  const std::size_t count = std::clamp<std::size_t>(old_.size() / kMinChunk, 1, kMaxChunks);
  for (std::size_t c = 0; c < count; ++c) {
    const std::size_t begin = old_.size() * c / count;
    const std::size_t next = old_.size() * (c + 1) / count;
    const std::size_t end = c + 1 == count ? next : std::min(old_.size(), next + kOverlap);
    chunks_.emplace_back(old_.subspan(begin, end - begin), static_cast<int64_t>(begin));
  }
}

bool OldFileIndex::build(unsigned threads, const std::function<void(double)>& sorted) {
  std::atomic<bool> ok{true};
  toolkit::run_jobs(
      chunks_.size(), threads,
      [&](std::size_t c) {
        if (!chunks_[c].sort(packed_limit_)) ok = false;
      },
      [&](std::size_t finished) {
        if (sorted) sorted(static_cast<double>(finished) / static_cast<double>(chunks_.size()));
      });
  if (!ok) release();
  return ok;
}

void OldFileIndex::release() { std::vector<Chunk>().swap(chunks_); }

std::size_t OldFileIndex::bytes() const {
  std::size_t total = 0;
  for (const Chunk& chunk : chunks_) total += chunk.bytes();
  return total;
}

namespace {

// Whether `a` is a better answer than `b`: longer, or as long and nearer.
bool better(const OldMatch& a, const OldMatch& b, int64_t near) {
  if (a.length != b.length) return a.length > b.length;
  const auto distance = [near](const OldMatch& m) {
    return m.position > near ? m.position - near : near - m.position;
  };
  return distance(a) < distance(b);
}

}  // namespace

OldMatch OldFileIndex::longest(std::span<const uint8_t> wanted, int64_t near) const {
  OldMatch best;
  for (const Chunk& chunk : chunks_) {
    const OldMatch m = chunk.longest(wanted, near);
    if (m.length > 0 && (best.length == 0 || better(m, best, near))) best = m;
  }
  return best;
}

bool OldFileIndex::Chunk::sort(std::size_t packed_limit) {
  // About one table entry for every 64 suffixes (a table of a sixteenth of
  // the chunk's size, next to its suffix array of four times the size), with
  // 8 to 16 bits: a search starts in a bucket of some dozens of suffixes.
  prefix_bits_ = 8;
  while (prefix_bits_ < 16 && (std::size_t{64} << prefix_bits_) < text_.size()) ++prefix_bits_;
  const std::size_t prefixes = std::size_t{1} << prefix_bits_;
  // The suffix array is the one large allocation: refused cleanly when the
  // memory cannot be had. Mapped memory is page-aligned, so it holds the
  // sorter's int32 entries.
  const std::size_t n = text_.size();
  MappedArray<uint8_t> sa;
  if (!sa.allocate(n * sizeof(saidx_t))) return false;
  auto* sorted = reinterpret_cast<saidx_t*>(sa.data());
  if (divsufsort(text_.data(), sorted, static_cast<saidx_t>(n)) != 0) return false;
  if (n <= packed_limit) {
    // Entry i moves from byte 4i to byte 3i, never past an entry not yet
    // read; each 4-byte store's top byte is the next entry's first, which
    // that entry's store then overwrites.
    uint8_t* bytes = sa.data();
    for (std::size_t i = 0; i < n; ++i) {
      const uint32_t v = static_cast<uint32_t>(sorted[i]);
      std::memcpy(bytes + 3 * i, &v, sizeof v);
    }
    sa.shrink(3 * n + 1);
    width_ = 3;
    mask_ = 0xFFFFFF;
  }
  sa_ = std::move(sa);
  starts_.assign(prefixes + 1, 0);
  for (std::size_t i = 0; i < text_.size(); ++i) ++starts_[prefix_at(i) + 1];
  for (std::size_t k = 1; k <= prefixes; ++k) starts_[k] += starts_[k - 1];
  return true;
}

OldMatch OldFileIndex::Chunk::longest(std::span<const uint8_t> wanted, int64_t near) const {
  if (sa_.empty() || wanted.empty()) return {};
  // The suffixes that share the string's first prefix bits, else those
  // that share its first byte.
  std::size_t lo = 0, hi = 0;
  if (wanted.size() >= 2) {
    const std::size_t key = (std::size_t{wanted[0]} << 8 | wanted[1]) >> (16 - prefix_bits_);
    lo = starts_[key];
    hi = starts_[key + 1];
  }
  if (lo == hi) {
    const unsigned shift = prefix_bits_ - 8;
    lo = starts_[std::size_t{wanted[0]} << shift];
    hi = starts_[(std::size_t{wanted[0]} + 1) << shift];
    if (lo == hi) return {};
  }
  // Binary search for where `wanted` sorts in [lo, hi); the longest common
  // prefix is with one of the two suffixes beside that place.
  --hi;
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (compare(suffix(mid), wanted) < 0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const std::size_t at_lo = suffix(lo), at_hi = suffix(hi);
  const OldMatch a{base_ + static_cast<int64_t>(at_lo), common_prefix(at_lo, wanted)};
  const OldMatch b{base_ + static_cast<int64_t>(at_hi), common_prefix(at_hi, wanted)};
  return better(b, a, near) ? b : a;
}

// The prefix bits of the suffix at i. The last byte's suffix has no second
// byte: it counts as a second byte of 0, and sorts first among them, as the
// suffix array has it.
std::size_t OldFileIndex::Chunk::prefix_at(std::size_t i) const {
  const std::size_t two = std::size_t{text_[i]} << 8 | (i + 1 < text_.size() ? text_[i + 1] : 0);
  return two >> (16 - prefix_bits_);
}

// Where the suffix of the given rank starts.
std::size_t OldFileIndex::Chunk::suffix(std::size_t rank) const {
  uint32_t v;
  std::memcpy(&v, sa_.data() + rank * width_, sizeof v);
  return v & mask_;
}

int OldFileIndex::Chunk::compare(std::size_t suffix, std::span<const uint8_t> wanted) const {
  const std::size_t available = text_.size() - suffix;
  const std::size_t n = std::min(available, wanted.size());
  const int c = std::memcmp(text_.data() + suffix, wanted.data(), n);
  if (c != 0) return c;
  return available < wanted.size() ? -1 : 1;
}

int64_t OldFileIndex::Chunk::common_prefix(std::size_t suffix,
                                           std::span<const uint8_t> wanted) const {
  const uint8_t* p = text_.data() + suffix;
  const std::size_t n = std::min(text_.size() - suffix, wanted.size());
  std::size_t i = 0;
  // Eight bytes at a time, then the rest.
  while (i + 8 <= n) {
    uint64_t x, y;
    std::memcpy(&x, p + i, 8);
    std::memcpy(&y, wanted.data() + i, 8);
    if (x != y) break;
    i += 8;
  }
  while (i < n && p[i] == wanted[i]) ++i;
  return static_cast<int64_t>(i);
}

}  // namespace zurin::delta
