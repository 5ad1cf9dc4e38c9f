#include <array>
#include <cmath>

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

// The order-0 entropy of a byte histogram, in bits a byte.
double entropy(const std::array<uint64_t, 256>& counts, uint64_t total) {
  double bits = 0;
  for (const uint64_t count : counts) {
    if (count == 0) continue;
    const double p = static_cast<double>(count) / static_cast<double>(total);
    bits -= p * std::log2(p);
  }
  return bits;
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
  if (total == 0) return Noise::printable;
  return entropy(differences, total) > entropy(bytes, total) ? Noise::any : Noise::printable;
}

}  // namespace zurin::delta
