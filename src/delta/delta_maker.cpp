#include "delta/delta_maker.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "common/byte_order.h"
#include "delta/bzip2_sections.h"
#include "delta/delta_file.h"
#include "delta/delta_steps.h"
#include "delta/old_file_index.h"
#include "delta/old_grams.h"
#include "sigdb/format.h"
#include "toolkit/parallel_jobs.h"

namespace zurin::delta {
namespace {

constexpr Index kMaxLength = std::numeric_limits<int32_t>::max();

// Matches shorter than this many bytes beyond what the current alignment
// already gives are not worth a new step. Chosen by the sizes of deltas
// between versions of signature files (1 to 64 MiB) and of programs: a new
// step costs a control triple and breaks a run of difference bytes.
constexpr Index kWorthASwitch = 11;
static_assert(kWorthASwitch + 1 >= static_cast<Index>(OldGrams::kGram),
              "a switch needs a match at least as long as the grams that rule one out");

// Before a switch, matches that start up to kLookahead bytes after the one
// found are tried too; one that ends more than kLookaheadGain bytes further
// on takes its place. Chosen, like kWorthASwitch, by the sizes of deltas
// between signature files (1 to 64 MiB, as two writers lay them out) and
// between builds of a program.
constexpr Index kLookahead = 4;
constexpr Index kLookaheadGain = 2;

// Threads for sorting, matching and compressing (where each holds a bzip2
// compressor of up to 7.6 MB, and no more are used than there are blocks or
// than the memory the suffix arrays gave back holds).
constexpr unsigned kMaxThreads = 8;

using Match = OldMatch;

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
      found = index_.longest(
          new_.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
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
        found = index_.longest(
            new_.subspan(static_cast<std::size_t>(scan), static_cast<std::size_t>(end - scan)),
            scan + last_offset);
        length = found.length;
        for (; counted < scan + length; ++counted)
          aligned += agrees(counted, counted + last_offset);
        if ((length == aligned && length != 0) || length > aligned + kWorthASwitch) break;
        aligned -= agrees(scan, scan + last_offset);
      }
      if (length == aligned && scan != end) continue;  // the alignment still holds: go on
      if (scan < end) {
        prefer_a_longer_match(scan, end, last_offset, found);
        length = found.length;
      }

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

  // The scan is about to switch to `found` at `scan`. A greedy scan takes
  // the first match that beats the alignment, which is often a short one
  // that breaks off where a longer match, starting a few bytes later, runs
  // on (past a changed byte of an id, or into a name's tail); the short one
  // then costs a step of its own soon after. So a match from up to
  // kLookahead bytes on that ends more than kLookaheadGain bytes further
  // is taken instead, and the bytes before it go to its backward extension
  // or to the extra block. Each change moves the end of the match on, so
  // this stops.
  void prefer_a_longer_match(Index& scan, Index end, Index offset, Match& found) const {
    for (Index k = 1; k <= kLookahead && scan + k < end; ++k) {
      const Match later = index_.longest(new_.subspan(static_cast<std::size_t>(scan + k),
                                                      static_cast<std::size_t>(end - scan - k)),
                                         scan + k + offset);
      if (later.length > found.length + k + kLookaheadGain) {
        scan += k;
        found = later;
        k = 0;
      }
    }
  }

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
// alone, so the delta is the same on any machine; a seam between ranges
// costs at most a step, none where the alignment carries on across it.
// Ranges are small enough that a program of some hundred KiB, where much of
// the new file matches nothing and is searched at every byte, is matched on
// several threads too.
constexpr Index kMinRange = Index{64} << 10;
constexpr Index kMaxRanges = 8;

std::vector<Step> match_in_ranges(const Matcher& matcher, Index new_size, unsigned threads,
                                  const DeltaProgress& progress) {
  const Index ranges = std::clamp<Index>(new_size / kMinRange, 1, kMaxRanges);
  std::vector<std::vector<Step>> results(static_cast<std::size_t>(ranges));
  toolkit::run_jobs(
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
  // Joined where a step carries on the one before it in the same
  // alignment, as at a seam between ranges: the two are one step. A range's
  // end cuts the forward extension of its last step short, so a few extra
  // bytes may stand before the seam where one scan would have taken them
  // as difference bytes: up to kWorthASwitch of them become difference
  // bytes of the joined step. A step with no bytes (a range that began in
  // another alignment and left it at once) only seeks, and the next step's
  // old_start sets the old position anyway: it is dropped, but for the
  // first, which takes the old position from 0, where it starts, to the
  // first match.
  std::vector<Step> steps;
  for (const std::vector<Step>& part : results) {
    for (const Step& step : part) {
      if (!steps.empty()) {
        if (step.diff_length == 0 && step.extra_length == 0) continue;
        Step& last = steps.back();
        const Index gap = last.extra_length;
        if (gap <= kWorthASwitch && step.new_start == last.new_start + last.diff_length + gap &&
            step.old_start == last.old_start + last.diff_length + gap) {
          last.diff_length += gap + step.diff_length;
          last.extra_length = step.extra_length;
          continue;
        }
      }
      steps.push_back(step);
    }
  }
  return steps;
}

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
         [this](uint64_t begin, uint64_t end, const Bzip2Sink& write) {
           control(begin, end, write);
         }},
        {static_cast<uint64_t>(diff_total_),
         [this](uint64_t begin, uint64_t end, const Bzip2Sink& write) { diff(begin, end, write); }},
        {static_cast<uint64_t>(extra_total_),
         [this](uint64_t begin, uint64_t end, const Bzip2Sink& write) {
           extra(begin, end, write);
         }},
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
      append_body_header(piece,
                         {static_cast<int32_t>(control_length()), static_cast<int32_t>(diff_total_),
                          static_cast<int32_t>(extra_total_), static_cast<int32_t>(new_.size())});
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
      append_control_triple(
          piece, {static_cast<int32_t>(s.diff_length), static_cast<int32_t>(s.extra_length),
                  static_cast<int32_t>(seek)});
      if (piece.size() >= kPiece) flush();
    }
    flush();
  }

  // Calls `part(step, from, count)` for each piece of the section's bytes in
  // [begin, end), where step i gives s.*length bytes ending at ends[i].
  template <typename Part>
  void each_piece(uint64_t begin, uint64_t end, const std::vector<Index>& ends, Index Step::*length,
                  Part part) const {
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
    each_piece(begin, end, extra_ends_, &Step::extra_length,
               [&](const Step& s, Index from, Index n) {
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
// on several threads, as many as `memory` holds compressors for; the stream
// is the same for any number of them.
std::optional<Bytes> compress_body(const BodySections& body, unsigned threads, uint64_t memory,
                                   const DeltaProgress& progress) {
  return bzip2_compress_sections(
      body.sections(), kBzip2FittingLevel, threads,
      [&](uint64_t done, uint64_t total) {
        if (progress) {
          progress(DeltaStage::compressing, static_cast<double>(done) / static_cast<double>(total));
        }
      },
      memory);
}

uint32_t version_word_of(std::span<const uint8_t> file) {
  return file.size() >= 8 ? load_u32(file.data() + sigdb::kHeaderVersionOffset) : 0;
}

}  // namespace

DeltaMaker::DeltaMaker(std::span<const uint8_t> old_file) : old_(old_file) {}

DeltaMaker::~DeltaMaker() = default;

DeltaError DeltaMaker::index(const DeltaProgress& progress) {
  if (old_.size() > kMaxLength) return DeltaError::too_large;
  if (progress) progress(DeltaStage::sorting, 0);
  index_ = std::make_unique<OldFileIndex>(old_);
  if (!index_->build(toolkit::useful_threads(kMaxThreads), [&](double sorted) {
        if (progress) progress(DeltaStage::sorting, sorted);
      })) {
    index_.reset();
    return DeltaError::no_memory;
  }
  return DeltaError::none;
}

MadeDelta DeltaMaker::make(std::span<const uint8_t> new_file, const DeltaProgress& progress) {
  MadeDelta made;
  if (!index_) {
    made.error = DeltaError::no_memory;  // index() failed or was not called
    return made;
  }
  if (new_file.size() > kMaxLength) {
    made.error = DeltaError::too_large;
    return made;
  }
  const unsigned threads = toolkit::useful_threads(kMaxThreads);
  std::vector<Step> steps;
  {
    const OldGrams grams(old_);
    const Matcher matcher(old_, new_file, *index_, grams);
    steps = match_in_ranges(matcher, static_cast<Index>(new_file.size()), threads, progress);
  }
  // The compressors' turn: they may have the memory the suffix arrays held,
  // so that the peak stays that of matching.
  const uint64_t freed = index_->bytes();
  index_.reset();

  steps = lift_noise(old_, new_file, steps, noise_to_lift(old_, new_file, steps));
  const BodySections body(old_, new_file, steps);
  if (body.control_length() > kMaxLength || body.total() > std::numeric_limits<uint32_t>::max()) {
    made.error = DeltaError::too_large;
    return made;
  }
  const auto body_size = static_cast<uint32_t>(body.total());
  std::optional<Bytes> stream = compress_body(body, threads, freed, progress);
  if (!stream) {
    made.error = DeltaError::compression;
    return made;
  }
  made.file = delta_file(version_word_of(new_file), version_word_of(old_), *stream, body_size);
  if (progress) progress(DeltaStage::compressing, 1);
  return made;
}

MadeDelta make_delta(std::span<const uint8_t> old_file, std::span<const uint8_t> new_file,
                     const DeltaProgress& progress) {
  if (new_file.size() > kMaxLength) return {DeltaError::too_large, {}};
  DeltaMaker maker(old_file);
  if (const DeltaError error = maker.index(progress); error != DeltaError::none) return {error, {}};
  return maker.make(new_file, progress);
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

}  // namespace zurin::delta
