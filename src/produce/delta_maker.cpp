#include "produce/delta_maker.h"

#include <divsufsort.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include "common/byte_order.h"
#include "produce/bzip2_sections.h"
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
// new bytes as they stand. Its seek is what takes the old position from the
// end of its diff bytes to the next step's old_start (0 after the last).
struct Step {
  Index new_start = 0;
  Index old_start = 0;
  Index diff_length = 0;
  Index extra_length = 0;
};

// Finds the steps that rebuild new[begin, end): a match never reaches past
// `end`, so ranges can be matched apart and their steps joined.
class Matcher {
 public:
  Matcher(std::span<const uint8_t> old_file, std::span<const uint8_t> new_file,
          const OldIndex& index)
      : old_(old_file), new_(new_file), index_(index) {}

  std::vector<Step> run(Index begin, Index end) const {
    std::vector<Step> steps;
    Index scan = begin, length = 0, last_scan = begin, last_pos = 0, last_offset = 0;
    Match found;
    if (begin > 0) {
      // A range after the first starts in the alignment of its first match,
      // as the range before it most likely ended, so that the seam costs no
      // more than one step.
      found = index_.longest(new_.subspan(static_cast<std::size_t>(begin),
                                          static_cast<std::size_t>(end - begin)));
      last_pos = found.position;
      last_offset = found.position - begin;
    }
    while (scan < end) {
      // Look for a place where a match elsewhere beats the current alignment
      // (old position = new position + last_offset) by enough to switch.
      Index aligned = 0;  // bytes of [scan, scan + length) that agree at the alignment
      Index counted = scan += length;
      for (; scan < end; ++scan) {
        found = index_.longest(new_.subspan(static_cast<std::size_t>(scan),
                                            static_cast<std::size_t>(end - scan)));
        length = found.length;
        for (; counted < scan + length; ++counted) aligned += agrees(counted, counted + last_offset);
        if ((length == aligned && length != 0) || length > aligned + kWorthASwitch) break;
        aligned -= agrees(scan, scan + last_offset);
      }
      if (length == aligned && scan != end) continue;  // the alignment still holds: go on

      Index forward = extend_forward(last_scan, last_pos, scan);
      Index backward = scan < end ? extend_backward(scan, found.position, last_scan) : 0;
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
      steps.push_back(step);

      last_scan = scan - backward;
      last_pos = found.position - backward;
      last_offset = found.position - scan;
    }
    return steps;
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
};

// The new file is matched in ranges of at least 1 MiB, at most 4 of them, on
// as many threads. The ranges depend on the file alone, so the delta is the
// same on any machine; each seam between ranges costs a step or two.
constexpr Index kMinRange = Index{1} << 20;
constexpr Index kMaxRanges = 4;
constexpr unsigned kMaxThreads = 4;
// Compression takes as many threads as the body has blocks, up to this many
// (each holds a compressor of up to 7.6 MB).
constexpr unsigned kCompressThreads = 8;

class ParallelMatch {
 public:
  ParallelMatch(const Matcher& matcher, Index new_size, const DeltaProgress& progress)
      : matcher_(matcher), progress_(progress) {
    const Index ranges = std::clamp<Index>(new_size / kMinRange, 1, kMaxRanges);
    for (Index r = 0; r <= ranges; ++r) bounds_.push_back(new_size * r / ranges);
    results_.resize(static_cast<std::size_t>(ranges));
  }

  std::vector<Step> run() {
    const unsigned threads =
        std::min<unsigned>(kMaxThreads, static_cast<unsigned>(results_.size()));
    std::vector<pthread_t> started;
    for (unsigned t = 1; t < threads; ++t) {
      pthread_t id;
      // A thread that cannot be had leaves its share to the others.
      if (pthread_create(&id, nullptr, &ParallelMatch::worker, this) == 0) started.push_back(id);
    }
    work(/*reports=*/true);
    for (pthread_t id : started) pthread_join(id, nullptr);

    std::vector<Step> steps;
    for (std::vector<Step>& part : results_) steps.insert(steps.end(), part.begin(), part.end());
    return steps;
  }

 private:
  static void* worker(void* self) {
    static_cast<ParallelMatch*>(self)->work(/*reports=*/false);
    return nullptr;
  }

  // Takes ranges until none is left. Only the calling thread reports
  // progress, so the callback is never called from two threads.
  void work(bool reports) {
    for (;;) {
      const std::size_t r = next_.fetch_add(1);
      if (r >= results_.size()) return;
      results_[r] = matcher_.run(bounds_[r], bounds_[r + 1]);
      const std::size_t done = done_.fetch_add(1) + 1;
      if (reports && progress_) {
        progress_(DeltaStage::matching,
                  static_cast<double>(done) / static_cast<double>(results_.size()));
      }
    }
  }

  const Matcher& matcher_;
  const DeltaProgress& progress_;
  std::vector<Index> bounds_;
  std::vector<std::vector<Step>> results_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> done_{0};
};

// The delta body in its three sections (the lengths and control triples,
// the difference bytes, the extra bytes), each written a range at a time and
// from any thread: the compressor asks for its blocks' bytes in parallel.
// Each step's difference and extra bytes are found by where they end in
// their section.
class BodySections {
 public:
  BodySections(std::span<const uint8_t> old_file, std::span<const uint8_t> new_file,
               const std::vector<Step>& steps)
      : old_(old_file), new_(new_file), steps_(steps) {
    diff_ends_.reserve(steps.size());
    extra_ends_.reserve(steps.size());
    for (const Step& s : steps) {
      diff_ends_.push_back(diff_total_ += s.diff_length);
      extra_ends_.push_back(extra_total_ += s.extra_length);
    }
  }

  Index control_length() const { return static_cast<Index>(steps_.size() * kControlTripleSize); }
  Index total() const {
    return static_cast<Index>(kDeltaBodyHeaderSize) + control_length() + diff_total_ + extra_total_;
  }

  std::vector<Bzip2Section> sections() const {
    return {
        {static_cast<uint64_t>(kDeltaBodyHeaderSize) + static_cast<uint64_t>(control_length()),
         [this](uint64_t begin, uint64_t end, const Bzip2Sink& write) { control(begin, end, write); }},
        {static_cast<uint64_t>(diff_total_),
         [this](uint64_t begin, uint64_t end, const Bzip2Sink& write) { diff(begin, end, write); }},
        {static_cast<uint64_t>(extra_total_),
         [this](uint64_t begin, uint64_t end, const Bzip2Sink& write) { extra(begin, end, write); }},
    };
  }

 private:
  static constexpr Index kPiece = 1 << 16;

  // The lengths, then a triple a step: whole triples are made and the part
  // of them inside [begin, end) is written.
  void control(uint64_t begin, uint64_t end, const Bzip2Sink& write) const {
    constexpr uint64_t kHeader = kDeltaBodyHeaderSize, kTriple = kControlTripleSize;
    Bytes piece;
    std::size_t i = 0;
    uint64_t at = 0;  // the section offset of piece[0]
    if (begin < kHeader) {
      append_body_lengths(piece, static_cast<int32_t>(control_length()),
                          static_cast<int32_t>(diff_total_), static_cast<int32_t>(extra_total_),
                          static_cast<int32_t>(new_.size()));
    } else {
      i = static_cast<std::size_t>((begin - kHeader) / kTriple);
      at = kHeader + i * kTriple;
    }
    const auto flush = [&] {
      const uint64_t from = std::max(begin, at) - at;
      const uint64_t to = std::min<uint64_t>(end, at + piece.size()) - at;
      if (to > from) write(std::span(piece).subspan(from, to - from));
      at += piece.size();
      piece.clear();
    };
    for (; i < steps_.size() && at + piece.size() < end; ++i) {
      const Step& s = steps_[i];
      const Index seek =
          i + 1 < steps_.size() ? steps_[i + 1].old_start - (s.old_start + s.diff_length) : 0;
      append_control_triple(piece, {static_cast<int32_t>(s.diff_length),
                                    static_cast<int32_t>(s.extra_length),
                                    static_cast<int32_t>(seek)});
      if (piece.size() >= kPiece) flush();
    }
    flush();
  }

  // Calls `part(step, from, count)` for each piece of the section's bytes in
  // [begin, end), where step i gives s.*length bytes ending at ends[i].
  template <typename Part>
  void each_piece(uint64_t begin, uint64_t end, const std::vector<Index>& ends,
                  Index Step::*length, Part part) const {
    auto i = static_cast<std::size_t>(
        std::upper_bound(ends.begin(), ends.end(), static_cast<Index>(begin)) - ends.begin());
    for (auto at = static_cast<Index>(begin); at < static_cast<Index>(end); ++i) {
      const Step& s = steps_[i];
      const Index start = ends[i] - s.*length;
      for (Index from = at - start; from < s.*length && at < static_cast<Index>(end);) {
        const Index n = std::min({kPiece, s.*length - from, static_cast<Index>(end) - at});
        part(s, from, n);
        from += n;
        at += n;
      }
    }
  }

  // New minus old.
  void diff(uint64_t begin, uint64_t end, const Bzip2Sink& write) const {
    Bytes piece;
    each_piece(begin, end, diff_ends_, &Step::diff_length, [&](const Step& s, Index from, Index n) {
      piece.resize(static_cast<std::size_t>(n));
      const uint8_t* from_new = new_.data() + s.new_start + from;
      const uint8_t* from_old = old_.data() + s.old_start + from;
      for (Index k = 0; k < n; ++k) {
        piece[static_cast<std::size_t>(k)] = static_cast<uint8_t>(from_new[k] - from_old[k]);
      }
      write(piece);
    });
  }

  void extra(uint64_t begin, uint64_t end, const Bzip2Sink& write) const {
    each_piece(begin, end, extra_ends_, &Step::extra_length, [&](const Step& s, Index from, Index n) {
      write(new_.subspan(static_cast<std::size_t>(s.new_start + s.diff_length + from),
                         static_cast<std::size_t>(n)));
    });
  }

  std::span<const uint8_t> old_, new_;
  const std::vector<Step>& steps_;
  std::vector<Index> diff_ends_, extra_ends_;  // [i]: where step i's bytes end in their section
  Index diff_total_ = 0, extra_total_ = 0;
};

// The body as one bzip2 stream, each section in blocks of its own, at the
// smallest level that holds the largest section in one block (as good as
// 900k blocks for such a body, with less memory). The blocks are compressed
// on several threads; the stream is the same for any number of them.
std::optional<Bytes> compress_body(const BodySections& body, const DeltaProgress& progress) {
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kCompressThreads);
  return bzip2_compress_sections(body.sections(), kBzip2FittingLevel, threads,
                                 [&](uint64_t done, uint64_t total) {
                                   if (progress) {
                                     progress(DeltaStage::compressing,
                                              static_cast<double>(done) / static_cast<double>(total));
                                   }
                                 });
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
  const Matcher matcher(old_file, new_file, index);
  std::vector<Step> steps =
      ParallelMatch(matcher, static_cast<Index>(new_file.size()), progress).run();
  index.release();  // the compressor's turn: the suffix array is no longer needed

  const BodySections body(old_file, new_file, steps);
  if (body.control_length() > kMaxLength || body.total() > std::numeric_limits<uint32_t>::max()) {
    made.error = DeltaError::too_large;
    return made;
  }
  const auto body_size = static_cast<uint32_t>(body.total());
  std::optional<Bytes> stream = compress_body(body, progress);
  if (!stream) {
    made.error = DeltaError::compression;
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
