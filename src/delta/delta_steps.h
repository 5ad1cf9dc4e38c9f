// The steps a delta rebuilds the new file by, before they are written as
// control triples, difference bytes and extra bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zurin::delta {

using Index = int64_t;

// One step of the reconstruction: `diff_length` new bytes from new_start
// taken as differences over old bytes from old_start, then `extra_length`
// new bytes as they stand. Its seek is what takes the old position from the
// end of its diff bytes to the next step's old_start (0 after the last).
// Steps follow one another in the new file: each new_start is the one
// before's new_start + diff_length + extra_length.
struct Step {
  Index new_start = 0;
  Index old_start = 0;
  Index diff_length = 0;
  Index extra_length = 0;
};

// Which disagreeing bytes lift_noise() takes out of the difference bytes.
enum class Noise {
  printable,  // new bytes of printable ASCII: edited names and texts
  any,        // every disagreeing byte
};

// The steps with each run of noise inside a diff run moved to the extra
// bytes, as a step of its own that keeps the alignment (its seek steps over
// the old bytes it replaces). A run of noise is at least kNoiseRun new bytes
// of the kind that disagree with their old bytes, none more than
// kNoiseGap agreeing bytes from the next; for Noise::printable, a byte that
// is not printable ends the run.
//
// The differences of unrelated bytes compress no better than the bytes
// themselves, and among the difference bytes, which are nearly all zero,
// they break the runs of zeros and the contexts the compressor codes them
// by: the same bytes cost less among the extra bytes, even with a control
// triple more. Where differences are regular (a program whose addresses all
// moved by one amount), they cost less where they are: noise_to_lift()
// tells the two apart.
inline constexpr Index kNoiseRun = 4;
inline constexpr Index kNoiseGap = 2;

std::vector<Step> lift_noise(std::span<const uint8_t> old_file, std::span<const uint8_t> new_file,
                             const std::vector<Step>& steps, Noise kind);

// Noise::any when the bytes that lifting noise of any kind would move differ
// from their old bytes no more regularly than they read on their own (the
// order-0 entropy of their differences is above that of the bytes, as
// for digests, ids and names); Noise::printable when the differences are
// the more regular (a program's moved addresses). On signature files and
// programs alike this picks the smaller of the two deltas.
Noise noise_to_lift(std::span<const uint8_t> old_file, std::span<const uint8_t> new_file,
                    const std::vector<Step>& steps);

}  // namespace zurin::delta
