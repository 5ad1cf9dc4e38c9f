#include <array>

#include "delta/delta_steps.h"

namespace zurin::delta {
namespace {

bool printable(uint8_t byte) { return byte >= 0x20 && byte < 0x7f; }

// Calls `run(from, to)` for each run of noise of `kind` in the diff bytes of
// `s`, as offsets into them, in order.
template <typename Run>
void for_each_noise_run(std::span<const uint8_t> old_file, std::span<const uint8_t> new_file,
                        const Step& s, Noise kind, Run run) {
  const uint8_t* from_new = new_file.data() + s.new_start;
  const uint8_t* from_old = old_file.data() + s.old_start;
  Index first = -1, last = -1;  // the open run: its first and last disagreeing byte
  const auto close_run = [&] {
    if (first >= 0 && last + 1 - first >= kNoiseRun) run(first, last + 1);
    first = last = -1;
  };
  for (Index k = 0; k < s.diff_length; ++k) {
    if (kind == Noise::printable && !printable(from_new[k])) {
      close_run();
    } else if (from_new[k] != from_old[k]) {
      if (first >= 0 && k - last - 1 > kNoiseGap) close_run();
      if (first < 0) first = k;
      last = k;
    }
  }
  close_run();
}

// log2(n) for n >= 1, to about 0.01: the bit length, and the bits below the
// leading one by log2(1 + x) ~ x (1.3466 - 0.3466 x). Close enough to
// compare two entropies, and no libm in the program for it.
double log2_of(uint64_t n) {
  const int whole = 63 - __builtin_clzll(n);
  const double x = static_cast<double>(n) / static_cast<double>(uint64_t{1} << whole) - 1.0;
  return whole + x * (1.3466 - 0.3466 * x);
}

// Sum of c log2 c over a histogram: of two with the same total, the one with
// the larger sum has the lower order-0 entropy, H = log2 N - (sum) / N.
double concentration(const std::array<uint64_t, 256>& counts) {
  double sum = 0;
  for (const uint64_t count : counts) {
    if (count > 1) sum += static_cast<double>(count) * log2_of(count);
  }
  return sum;
}

}  // namespace

std::vector<Step> lift_noise(std::span<const uint8_t> old_file, std::span<const uint8_t> new_file,
                             const std::vector<Step>& steps, Noise kind) {
  std::vector<Step> out;
  out.reserve(steps.size());
  for (const Step& s : steps) {
    Index cursor = 0;  // s's diff bytes before it are in `out`
    for_each_noise_run(old_file, new_file, s, kind, [&](Index from, Index to) {
      out.push_back({s.new_start + cursor, s.old_start + cursor, from - cursor, to - from});
      cursor = to;
    });
    const Step rest{s.new_start + cursor, s.old_start + cursor, s.diff_length - cursor,
                    s.extra_length};
    // A run that ended the diff bytes of a step without extra bytes leaves
    // nothing: the next step's old_start gives the seek.
    if (rest.diff_length != 0 || rest.extra_length != 0 || cursor == 0) out.push_back(rest);
  }
  return out;
}

Noise noise_to_lift(std::span<const uint8_t> old_file, std::span<const uint8_t> new_file,
                    const std::vector<Step>& steps) {
  std::array<uint64_t, 256> bytes{}, differences{};
  uint64_t total = 0;
  for (const Step& s : steps) {
    for_each_noise_run(old_file, new_file, s, Noise::any, [&](Index from, Index to) {
      for (Index k = from; k < to; ++k) {
        const uint8_t now = new_file[static_cast<std::size_t>(s.new_start + k)];
        const uint8_t was = old_file[static_cast<std::size_t>(s.old_start + k)];
        ++bytes[now];
        ++differences[static_cast<uint8_t>(now - was)];
      }
      total += static_cast<uint64_t>(to - from);
    });
  }
  // The differences' entropy above the bytes' own.
  return total != 0 && concentration(differences) < concentration(bytes) ? Noise::any
                                                                         : Noise::printable;
}

}  // namespace zurin::delta
