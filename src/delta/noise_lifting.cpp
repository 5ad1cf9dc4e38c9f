#include <algorithm>

#include "delta/delta_steps.h"

namespace zurin::delta {
namespace {

bool printable(uint8_t byte) { return byte >= 0x20 && byte < 0x7f; }

}  // namespace

std::vector<Step> lift_noise(std::span<const uint8_t> old_file, std::span<const uint8_t> new_file,
                             const std::vector<Step>& steps, Noise kind) {
  std::vector<Step> out;
  out.reserve(steps.size());
  for (const Step& s : steps) {
    const uint8_t* from_new = new_file.data() + s.new_start;
    const uint8_t* from_old = old_file.data() + s.old_start;
    Index cursor = 0;           // s's diff bytes before it are in `out`
    Index run = -1, last = -1;  // the open run of noise: its first and last disagreeing byte
    const auto close_run = [&] {
      if (run >= 0 && last + 1 - run >= kNoiseRun) {
        out.push_back({s.new_start + cursor, s.old_start + cursor, run - cursor, last + 1 - run});
        cursor = last + 1;
      }
      run = last = -1;
    };
    for (Index k = 0; k < s.diff_length; ++k) {
      const bool kind_of_noise = kind == Noise::any || printable(from_new[k]);
      if (!kind_of_noise) {
        close_run();
      } else if (from_new[k] != from_old[k]) {
        if (run >= 0 && k - last - 1 > kNoiseGap) close_run();
        if (run < 0) run = k;
        last = k;
      }
    }
    close_run();
    const Step rest{s.new_start + cursor, s.old_start + cursor, s.diff_length - cursor,
                    s.extra_length};
    // A run that ended the diff bytes of a step without extra bytes leaves
    // nothing: the next step's old_start gives the seek.
    if (rest.diff_length != 0 || rest.extra_length != 0 || cursor == 0) out.push_back(rest);
  }
  return out;
}

}  // namespace zurin::delta
