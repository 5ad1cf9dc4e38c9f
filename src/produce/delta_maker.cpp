#include "produce/delta_maker.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "common/byte_order.h"
#include "produce/delta_file.h"
#include "produce/old_file_index.h"
#include "produce/old_grams.h"
#include "produce/parallel_jobs.h"
#include "sigdb/format.h"

namespace zurin::produce {
namespace {

using Index = int64_t;

constexpr Index kMaxLength = std::numeric_limits<int32_t>::max();

// Matches shorter than this many bytes beyond what the current alignment
// already gives are not worth a new step. Chosen by the sizes of deltas
// between versions of signature files (1 to 64 MiB) and of programs: a new
// step costs a control triple and breaks a run of difference bytes.
constexpr Index kWorthASwitch = 11;
static_assert(kWorthASwitch + 1 >= static_cast<Index>(OldGrams::kGram),
              "a switch needs a match at least as long as the grams that rule one out");

// Threads for sorting and matching.
constexpr unsigned kMaxThreads = 8;

using Match = OldMatch;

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
          const OldFileIndex& index, const OldGrams& grams)
      : old_(old_file), new_(new_file), index_(index), grams_(grams) {}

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
        if (!worth_a_search(scan, end, last_offset)) {
          // The byte at scan breaks the alignment and no match here reaches
          // 8 bytes, so none can hold the alignment or beat it by enough:
          // the search would change nothing. The window [scan, counted)
          // loses a byte that did not agree.
          counted = std::max(counted, scan + 1);
          continue;
        }
        found = index_.longest(new_.subspan(static_cast<std::size_t>(scan),
                                            static_cast<std::size_t>(end - scan)),
                               scan + last_offset);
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

  // Whether a suffix search at `scan` could change what the scan does: not
  // when the byte there disagrees at the alignment and the 8 bytes there
  // occur nowhere in the old file (then every match is shorter than 8,
  // below what a switch needs).
  bool worth_a_search(Index scan, Index end, Index offset) const {
    return end - scan < static_cast<Index>(OldGrams::kGram) || agrees(scan, scan + offset) != 0 ||
           grams_.may_occur(new_.data() + scan);
  }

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
  const OldFileIndex& index_;
  const OldGrams& grams_;
};

// The new file is matched in ranges of at least kMinRange bytes, at most
// kMaxRanges of them, on as many threads. The ranges depend on the file
// alone, so the delta is the same on any machine; each seam between ranges
// costs a step or two.
constexpr Index kMinRange = Index{256} << 10;
constexpr Index kMaxRanges = 8;

std::vector<Step> match_in_ranges(const Matcher& matcher, Index new_size, unsigned threads,
                                  const DeltaProgress& progress) {
  const Index ranges = std::clamp<Index>(new_size / kMinRange, 1, kMaxRanges);
  std::vector<std::vector<Step>> results(static_cast<std::size_t>(ranges));
  run_jobs(
      results.size(), threads,
      [&](std::size_t r) {
        const auto n = static_cast<Index>(r);
        results[r] = matcher.run(new_size * n / ranges, new_size * (n + 1) / ranges);
      },
      [&](std::size_t finished) {
        if (progress) {
          progress(DeltaStage::matching,
                   static_cast<double>(finished) / static_cast<double>(results.size()));
        }
      });
  // Joined at each seam: where a range's first step carries on the last
  // step of the range before it (same alignment, no extra bytes between),
  // the two are one step.
  std::vector<Step> steps;
  for (const std::vector<Step>& part : results) {
    for (const Step& step : part) {
      if (!steps.empty()) {
        Step& last = steps.back();
        if (last.extra_length == 0 && step.new_start == last.new_start + last.diff_length &&
            step.old_start == last.old_start + last.diff_length) {
          last.diff_length += step.diff_length;
          last.extra_length = step.extra_length;
          continue;
        }
      }
      steps.push_back(step);
    }
  }
  return steps;
}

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
  const unsigned threads = useful_threads(kMaxThreads);
  OldFileIndex index(old_file);
  if (!index.build(threads, [&](double sorted) {
        if (progress) progress(DeltaStage::sorting, sorted);
      })) {
    made.error = DeltaError::no_memory;
    return made;
  }
  const OldGrams grams(old_file);
  const Matcher matcher(old_file, new_file, index, grams);
  std::vector<Step> steps =
      match_in_ranges(matcher, static_cast<Index>(new_file.size()), threads, progress);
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
