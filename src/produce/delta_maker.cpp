#include "produce/delta_maker.h"

#include <divsufsort.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "common/byte_order.h"
#include "produce/delta_file.h"
#include "sigdb/format.h"

namespace zurin::produce {
namespace {

using Index = int64_t;

constexpr Index kMaxLength = std::numeric_limits<int32_t>::max();

// Matches shorter than this many bytes beyond what the current alignment
// already gives are not worth a new step.
constexpr Index kWorthASwitch = 8;

struct Match {
  Index position = 0;  // in the old file
  Index length = 0;
};

// The old file with its suffix array, asked for the longest prefix of a
// string that occurs in the old file. A table of where each two-byte prefix
// starts in the suffix array (256 KiB) narrows every search to the suffixes
// that share the string's first two bytes, so the binary search skips the
// steps that would jump across the whole array.
class OldIndex {
 public:
  explicit OldIndex(std::span<const uint8_t> old) : old_(old) {}

  bool build() {
    if (old_.empty()) return true;
    std::vector<saidx_t> sa;
    if (!reserve(sa, old_.size())) return false;
    sa.resize(old_.size());
    if (divsufsort(old_.data(), sa.data(), static_cast<saidx_t>(old_.size())) != 0) return false;
    sa_ = std::move(sa);
    // The last byte's suffix has no second byte: it counts as a second byte
    // of 0, and sorts first among them, as the suffix array has it.
    starts_.assign(kPrefixes + 1, 0);
    for (std::size_t i = 0; i < old_.size(); ++i) ++starts_[prefix_at(i) + 1];
    for (std::size_t k = 1; k <= kPrefixes; ++k) starts_[k] += starts_[k - 1];
    return true;
  }

  void release() {
    std::vector<saidx_t>().swap(sa_);
    std::vector<uint32_t>().swap(starts_);
  }

  Match longest(std::span<const uint8_t> wanted) const {
    if (sa_.empty() || wanted.empty()) return {};
    // The suffixes that share the first two bytes, else those that share the first.
    std::size_t lo = 0, hi = 0;
    if (wanted.size() >= 2) {
      const std::size_t key = std::size_t{wanted[0]} << 8 | wanted[1];
      lo = starts_[key];
      hi = starts_[key + 1];
    }
    if (lo == hi) {
      lo = starts_[std::size_t{wanted[0]} << 8];
      hi = starts_[(std::size_t{wanted[0]} + 1) << 8];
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
    const Index a = common_prefix(sa_[lo], wanted), b = common_prefix(sa_[hi], wanted);
    return a >= b ? Match{sa_[lo], a} : Match{sa_[hi], b};
  }

 private:
  static constexpr std::size_t kPrefixes = 1 << 16;

  std::size_t prefix_at(std::size_t i) const {
    return std::size_t{old_[i]} << 8 | (i + 1 < old_.size() ? old_[i + 1] : 0);
  }

  static bool reserve(std::vector<saidx_t>& v, std::size_t n) {
    // The one large allocation: refuse it cleanly rather than abort.
    auto* probe = static_cast<saidx_t*>(::operator new(n * sizeof(saidx_t), std::nothrow));
    if (!probe) return false;
    ::operator delete(probe);
    v.reserve(n);
    return true;
  }

  int compare(saidx_t suffix, std::span<const uint8_t> wanted) const {
    const std::size_t available = old_.size() - static_cast<std::size_t>(suffix);
    const std::size_t n = std::min(available, wanted.size());
    const int c = std::memcmp(old_.data() + suffix, wanted.data(), n);
    if (c != 0) return c;
    return available < wanted.size() ? -1 : 1;
  }

  Index common_prefix(saidx_t suffix, std::span<const uint8_t> wanted) const {
    const uint8_t* p = old_.data() + suffix;
    const std::size_t n = std::min(old_.size() - static_cast<std::size_t>(suffix), wanted.size());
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
    return static_cast<Index>(i);
  }

  std::span<const uint8_t> old_;
  std::vector<saidx_t> sa_;
  std::vector<uint32_t> starts_;  // starts_[k]: the first suffix whose two-byte prefix is >= k
};

// One step of the reconstruction: `diff_length` new bytes from new_start
// taken as differences over old bytes from old_start, then `extra_length`
// new bytes as they stand; the old position then moves to next_old.
struct Step {
  Index new_start = 0;
  Index old_start = 0;
  Index diff_length = 0;
  Index extra_length = 0;
  Index seek = 0;
};

class Matcher {
 public:
  Matcher(std::span<const uint8_t> old_file, std::span<const uint8_t> new_file,
          const OldIndex& index, const DeltaProgress& progress)
      : old_(old_file), new_(new_file), index_(index), progress_(progress) {}

  std::vector<Step> run() {
    const Index n = size(new_);
    Index scan = 0, length = 0, last_scan = 0, last_pos = 0, last_offset = 0;
    Match found;
    Index next_report = 0;
    while (scan < n) {
      // Look for a place where a match elsewhere beats the current alignment
      // (old position = new position + last_offset) by enough to switch.
      Index aligned = 0;  // bytes of [scan, scan + length) that agree at the alignment
      Index counted = scan += length;
      for (; scan < n; ++scan) {
        if (progress_ && scan >= next_report) {
          progress_(DeltaStage::matching, static_cast<double>(scan) / static_cast<double>(n));
          next_report = scan + (Index{1} << 20);
        }
        found = index_.longest(new_.subspan(static_cast<std::size_t>(scan)));
        length = found.length;
        for (; counted < scan + length; ++counted) aligned += agrees(counted, counted + last_offset);
        if ((length == aligned && length != 0) || length > aligned + kWorthASwitch) break;
        aligned -= agrees(scan, scan + last_offset);
      }
      if (length == aligned && scan != n) continue;  // the alignment still holds: go on

      Index forward = extend_forward(last_scan, last_pos, scan);
      Index backward = scan < n ? extend_backward(scan, found.position, last_scan) : 0;
      if (last_scan + forward > scan - backward) {
        // The two extensions overlap: split the overlap where the forward
        // side stops agreeing more than the backward side does.
        const Index overlap = (last_scan + forward) - (scan - backward);
        Index score = 0, best = 0, split = 0;
        for (Index i = 0; i < overlap; ++i) {
          score += agrees(last_scan + forward - overlap + i, last_pos + forward - overlap + i);
          score -= agrees(scan - backward + i, found.position - backward + i);
          if (score > best) {
            best = score;
            split = i + 1;
          }
        }
        forward += split - overlap;
        backward -= split;
      }
      Step step;
      step.new_start = last_scan;
      step.old_start = last_pos;
      step.diff_length = forward;
      step.extra_length = (scan - backward) - (last_scan + forward);
      step.seek = (found.position - backward) - (last_pos + forward);
      steps_.push_back(step);

      last_scan = scan - backward;
      last_pos = found.position - backward;
      last_offset = found.position - scan;
    }
    return std::move(steps_);
  }

 private:
  static Index size(std::span<const uint8_t> s) { return static_cast<Index>(s.size()); }

  // 1 when new byte `at_new` equals old byte `at_old`, which may lie outside
  // the old file (then 0).
  Index agrees(Index at_new, Index at_old) const {
    return at_old >= 0 && at_old < size(old_) &&
           old_[static_cast<std::size_t>(at_old)] == new_[static_cast<std::size_t>(at_new)];
  }

  // The length of the diff step from (new_start, old_start) that keeps most
  // bytes agreeing: the longest prefix where agreements exceed disagreements
  // by the most.
  Index extend_forward(Index new_start, Index old_start, Index new_end) const {
    Index agreed = 0, best_score = 0, best = 0;
    for (Index i = 0; new_start + i < new_end && old_start + i < size(old_);) {
      agreed += agrees(new_start + i, old_start + i);
      ++i;
      if (agreed * 2 - i > best_score * 2 - best) {
        best_score = agreed;
        best = i;
      }
    }
    return best;
  }

  // The same, backwards from a match at (new_at, old_at), not before new_floor.
  Index extend_backward(Index new_at, Index old_at, Index new_floor) const {
    Index agreed = 0, best_score = 0, best = 0;
    for (Index i = 1; new_at - i >= new_floor && old_at - i >= 0; ++i) {
      agreed += agrees(new_at - i, old_at - i);
      if (agreed * 2 - i > best_score * 2 - best) {
        best_score = agreed;
        best = i;
      }
    }
    return best;
  }

  std::span<const uint8_t> old_, new_;
  const OldIndex& index_;
  const DeltaProgress& progress_;
  std::vector<Step> steps_;
};

// Feeds the body to the compressor: lengths, control block, diff block (new
// minus old, computed a piece at a time), extra block.
std::optional<Bytes> compress_body(std::span<const uint8_t> old_file,
                                   std::span<const uint8_t> new_file,
                                   const std::vector<Step>& steps, uint32_t& body_size,
                                   const DeltaProgress& progress) {
  Index diff_total = 0, extra_total = 0;
  for (const Step& s : steps) {
    diff_total += s.diff_length;
    extra_total += s.extra_length;
  }
  const Index control = static_cast<Index>(steps.size() * kControlTripleSize);
  const Index total = static_cast<Index>(kDeltaBodyHeaderSize) + control + diff_total + extra_total;
  if (control > kMaxLength || total > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  body_size = static_cast<uint32_t>(total);

  Bzip2Writer out;
  Bytes piece;
  append_body_lengths(piece, static_cast<int32_t>(control), static_cast<int32_t>(diff_total),
                      static_cast<int32_t>(extra_total), static_cast<int32_t>(new_file.size()));
  for (const Step& s : steps) {
    append_control_triple(piece, {static_cast<int32_t>(s.diff_length),
                                  static_cast<int32_t>(s.extra_length),
                                  static_cast<int32_t>(s.seek)});
    if (piece.size() >= 65536) {
      out.write(piece);
      piece.clear();
    }
  }
  out.write(piece);

  constexpr Index kPiece = 1 << 16;
  Index done = 0;
  for (const Step& s : steps) {
    for (Index at = 0; at < s.diff_length; at += kPiece) {
      const Index n = std::min<Index>(kPiece, s.diff_length - at);
      piece.resize(static_cast<std::size_t>(n));
      const uint8_t* from_new = new_file.data() + s.new_start + at;
      const uint8_t* from_old = old_file.data() + s.old_start + at;
      for (Index i = 0; i < n; ++i) piece[static_cast<std::size_t>(i)] = static_cast<uint8_t>(from_new[i] - from_old[i]);
      out.write(piece);
      done += n;
      if (progress && total > 0) progress(DeltaStage::compressing, static_cast<double>(done) / static_cast<double>(total));
    }
  }
  for (const Step& s : steps) {
    out.write(new_file.subspan(static_cast<std::size_t>(s.new_start + s.diff_length),
                               static_cast<std::size_t>(s.extra_length)));
  }
  return out.finish();
}

uint32_t version_word_of(std::span<const uint8_t> file) {
  return file.size() >= 8 ? load_u32(file.data() + sigdb::kHeaderVersionOffset) : 0;
}

}  // namespace

MadeDelta make_delta(std::span<const uint8_t> old_file, std::span<const uint8_t> new_file,
                     const DeltaProgress& progress) {
  MadeDelta made;
  if (old_file.size() > kMaxLength || new_file.size() > kMaxLength) {
    made.error = DeltaError::too_large;
    return made;
  }
  if (progress) progress(DeltaStage::sorting, 0);
  OldIndex index(old_file);
  if (!index.build()) {
    made.error = DeltaError::no_memory;
    return made;
  }
  std::vector<Step> steps = Matcher(old_file, new_file, index, progress).run();
  index.release();  // the compressor's turn: the suffix array is no longer needed

  uint32_t body_size = 0;
  std::optional<Bytes> stream = compress_body(old_file, new_file, steps, body_size, progress);
  if (!stream) {
    made.error = body_size == 0 ? DeltaError::too_large : DeltaError::compression;
    return made;
  }
  made.file = delta_file(version_word_of(new_file), version_word_of(old_file), *stream, body_size);
  if (progress) progress(DeltaStage::compressing, 1);
  return made;
}

const char* describe(DeltaError error) {
  switch (error) {
    case DeltaError::none: return "done";
    case DeltaError::too_large: return "too large for a delta (lengths are 31-bit)";
    case DeltaError::no_memory: return "not enough memory for the old file's suffix array";
    case DeltaError::compression: return "bzip2 compression failed";
  }
  return "failed";
}

}  // namespace zurin::produce
