#include "produce/old_file_index.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "produce/parallel_jobs.h"

namespace zurin::produce {
namespace {

// Chunks of at least kMinChunk bytes, at most kMaxChunks of them.
constexpr std::size_t kMinChunk = std::size_t{512} << 10;
constexpr std::size_t kMaxChunks = 4;

}  // namespace

OldFileIndex::OldFileIndex(std::span<const uint8_t> old_file) : old_(old_file) {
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
  run_jobs(
      chunks_.size(), threads,
      [&](std::size_t c) {
        if (!chunks_[c].sort()) ok = false;
      },
      [&](std::size_t finished) {
        if (sorted) sorted(static_cast<double>(finished) / static_cast<double>(chunks_.size()));
      });
  if (!ok) release();
  return ok;
}

void OldFileIndex::release() { std::vector<Chunk>().swap(chunks_); }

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

bool OldFileIndex::Chunk::sort() {
  // About one table entry for every 64 suffixes (a table of a sixteenth of
  // the chunk's size, next to its suffix array of four times the size), with
  // 8 to 16 bits: a search starts in a bucket of some dozens of suffixes.
  prefix_bits_ = 8;
  while (prefix_bits_ < 16 && (std::size_t{64} << prefix_bits_) < text_.size()) ++prefix_bits_;
  const std::size_t prefixes = std::size_t{1} << prefix_bits_;
  // The suffix array is the one large allocation: refused cleanly when the
  // memory cannot be had.
  MappedArray<saidx_t> sa;
  if (!sa.allocate(text_.size())) return false;
  if (divsufsort(text_.data(), sa.data(), static_cast<saidx_t>(text_.size())) != 0) return false;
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
    if (compare(sa_[mid], wanted) < 0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const OldMatch a{base_ + sa_[lo], common_prefix(sa_[lo], wanted)};
  const OldMatch b{base_ + sa_[hi], common_prefix(sa_[hi], wanted)};
  return better(b, a, near) ? b : a;
}

// The prefix bits of the suffix at i. The last byte's suffix has no second
// byte: it counts as a second byte of 0, and sorts first among them, as the
// suffix array has it.
std::size_t OldFileIndex::Chunk::prefix_at(std::size_t i) const {
  const std::size_t two = std::size_t{text_[i]} << 8 | (i + 1 < text_.size() ? text_[i + 1] : 0);
  return two >> (16 - prefix_bits_);
}

int OldFileIndex::Chunk::compare(saidx_t suffix, std::span<const uint8_t> wanted) const {
  const std::size_t available = text_.size() - static_cast<std::size_t>(suffix);
  const std::size_t n = std::min(available, wanted.size());
  const int c = std::memcmp(text_.data() + suffix, wanted.data(), n);
  if (c != 0) return c;
  return available < wanted.size() ? -1 : 1;
}

int64_t OldFileIndex::Chunk::common_prefix(saidx_t suffix, std::span<const uint8_t> wanted) const {
  const uint8_t* p = text_.data() + suffix;
  const std::size_t n = std::min(text_.size() - static_cast<std::size_t>(suffix), wanted.size());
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

}  // namespace zurin::produce
