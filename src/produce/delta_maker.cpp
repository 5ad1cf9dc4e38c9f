#include "produce/delta_maker.h"

#include <divsufsort.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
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

// The bytes a bzip2 block holds for some input: bzip2 first turns each run
// of 4 to 255 equal bytes into 4 bytes and a count, so a block of 900k takes
// far more than 900k of the mostly-zero difference bytes.
class BlockBytesCounter {
 public:
  void write(std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) {
      if (run_ > 0 && b == byte_ && run_ < 255) {
        ++run_;
        continue;
      }
      close_run();
      byte_ = b;
      run_ = 1;
    }
  }
  // The count of the section so far; starts the next one.
  uint64_t end_section() {
    close_run();
    const uint64_t n = count_;
    count_ = 0;
    return n;
  }

 private:
  void close_run() {
    count_ += run_ < 4 ? run_ : 5;
    run_ = 0;
  }
  uint8_t byte_ = 0;
  uint64_t run_ = 0;
  uint64_t count_ = 0;
};

// The delta body in its three sections (the lengths and control triples,
// the difference bytes, the extra bytes), fed in pieces to a sink: the
// compressor, or the counter that sizes its blocks.
class BodySections {
 public:
  BodySections(std::span<const uint8_t> old_file, std::span<const uint8_t> new_file,
               const std::vector<Step>& steps)
      : old_(old_file), new_(new_file), steps_(steps) {
    for (const Step& s : steps) {
      diff_total_ += s.diff_length;
      extra_total_ += s.extra_length;
    }
  }

  Index control_length() const { return static_cast<Index>(steps_.size() * kControlTripleSize); }
  Index total() const {
    return static_cast<Index>(kDeltaBodyHeaderSize) + control_length() + diff_total_ + extra_total_;
  }

  template <typename Sink>
  void control(Sink& out) const {
    Bytes piece;
    append_body_lengths(piece, static_cast<int32_t>(control_length()),
                        static_cast<int32_t>(diff_total_), static_cast<int32_t>(extra_total_),
                        static_cast<int32_t>(new_.size()));
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      const Step& s = steps_[i];
      const Index seek =
          i + 1 < steps_.size() ? steps_[i + 1].old_start - (s.old_start + s.diff_length) : 0;
      append_control_triple(piece, {static_cast<int32_t>(s.diff_length),
                                    static_cast<int32_t>(s.extra_length),
                                    static_cast<int32_t>(seek)});
      if (piece.size() >= 65536) {
        out.write(piece);
        piece.clear();
      }
    }
    out.write(piece);
  }

  // New minus old, a piece at a time; `done` is called with the bytes so far.
  template <typename Sink, typename Done>
  void diff(Sink& out, Done done) const {
    constexpr Index kPiece = 1 << 16;
    Bytes piece;
    Index so_far = 0;
    for (const Step& s : steps_) {
      for (Index at = 0; at < s.diff_length; at += kPiece) {
        const Index n = std::min<Index>(kPiece, s.diff_length - at);
        piece.resize(static_cast<std::size_t>(n));
        const uint8_t* from_new = new_.data() + s.new_start + at;
        const uint8_t* from_old = old_.data() + s.old_start + at;
        for (Index i = 0; i < n; ++i) {
          piece[static_cast<std::size_t>(i)] = static_cast<uint8_t>(from_new[i] - from_old[i]);
        }
        out.write(piece);
        done(so_far += n);
      }
    }
  }

  template <typename Sink>
  void extra(Sink& out) const {
    for (const Step& s : steps_) {
      out.write(new_.subspan(static_cast<std::size_t>(s.new_start + s.diff_length),
                             static_cast<std::size_t>(s.extra_length)));
    }
  }

 private:
  std::span<const uint8_t> old_, new_;
  const std::vector<Step>& steps_;
  Index diff_total_ = 0, extra_total_ = 0;
};

// The smallest bzip2 block size (in 100k) that holds the largest section in
// one block: as good as 900k blocks for such a body, with less memory.
int block_size_for(const BodySections& body) {
  BlockBytesCounter counter;
  body.control(counter);
  uint64_t largest = counter.end_section();
  body.diff(counter, [](Index) {});
  largest = std::max(largest, counter.end_section());
  body.extra(counter);
  largest = std::max(largest, counter.end_section());
  // bzip2 fills a block to 19 bytes short of its size.
  const uint64_t hundreds = (largest + 19 + 99999) / 100000;
  return static_cast<int>(std::clamp<uint64_t>(hundreds, 1, 9));
}

// The body as one bzip2 stream, each section in blocks of its own.
std::optional<Bytes> compress_body(const BodySections& body, const DeltaProgress& progress) {
  Bzip2Writer out(block_size_for(body));
  body.control(out);
  out.end_block();
  const double total = static_cast<double>(body.total());
  body.diff(out, [&](Index done) {
    if (progress) progress(DeltaStage::compressing, static_cast<double>(done) / total);
  });
  out.end_block();
  body.extra(out);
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
