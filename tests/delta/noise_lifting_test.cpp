#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "delta/delta_steps.h"
#include "toolkit/bytes.h"

namespace zurin::delta {
namespace {

// The new file as the steps rebuild it from the old one.
Bytes rebuilt(const Bytes& old_file, const Bytes& new_file, const std::vector<Step>& steps) {
  Bytes out;
  for (const Step& s : steps) {
    EXPECT_EQ(s.new_start, static_cast<Index>(out.size())) << "steps must follow one another";
    for (Index i = 0; i < s.diff_length; ++i) {
      const auto diff = static_cast<uint8_t>(new_file[s.new_start + i] - old_file[s.old_start + i]);
      out.push_back(static_cast<uint8_t>(old_file[s.old_start + i] + diff));
    }
    const auto extra = new_file.begin() + s.new_start + s.diff_length;
    out.insert(out.end(), extra, extra + s.extra_length);
  }
  return out;
}

Bytes with_text(Bytes file, std::size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
  return file;
}

struct LiftCase {
  const char* what;
  Bytes old_file, new_file;
  Noise kind;
  // The extra bytes each resulting step carries, in order.
  std::vector<Index> extras;
};

// Old: a name field, then binary bytes 0x80 to 0xbf.
Bytes old_fields() {
  Bytes file(128, 0);
  std::memcpy(file.data(), "Northgate Player", 16);
  for (std::size_t i = 64; i < 128; ++i) file[i] = static_cast<uint8_t>(0x80 + i - 64);
  return file;
}

// The binary bytes each one higher: differences that repeat.
Bytes shifted_binary() {
  Bytes file = old_fields();
  for (std::size_t i = 64; i < 72; ++i) ++file[i];
  return file;
}

TEST(NoiseLifting, LiftsRunsOfTheirKindAndKeepsTheAlignment) {
  const Bytes old_file = old_fields();
  const std::vector<LiftCase> cases = {
      // "Viewer" differs from "Player" but in "er", within the gap; " Pro"
      // goes over zeros: one run of ten.
      {"a renamed name",
       old_file,
       with_text(old_file, 10, "Viewer Pro"),
       Noise::printable,
       {10, 0}},
      {"a name grown by a word",
       old_file,
       with_text(old_file, 16, " Plus"),
       Noise::printable,
       {5, 0}},
      {"three changed letters: too few",
       old_file,
       with_text(old_file, 0, "Sou"),
       Noise::printable,
       {0}},
      {"letters apart by more than the gap: two short runs",
       old_file,
       with_text(with_text(old_file, 0, "ab"), 5, "cd"),
       Noise::printable,
       {0}},
      {"letters apart by the gap: one run",
       old_file,
       with_text(with_text(old_file, 0, "ab"), 4, "cd"),
       Noise::printable,
       {6, 0}},
      {"binary bytes are not printable noise", old_file, shifted_binary(), Noise::printable, {0}},
      {"binary bytes are noise of any kind", old_file, shifted_binary(), Noise::any, {8, 0}},
  };
  for (const LiftCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto size = static_cast<Index>(c.new_file.size());
    const std::vector<Step> steps = lift_noise(c.old_file, c.new_file, {{0, 0, size, 0}}, c.kind);
    std::vector<Index> extras;
    for (const Step& s : steps) {
      extras.push_back(s.extra_length);
      EXPECT_EQ(s.old_start, s.new_start) << "a lifted run keeps the alignment";
    }
    EXPECT_EQ(extras, c.extras);
    EXPECT_EQ(rebuilt(c.old_file, c.new_file, steps), c.new_file);
  }
}

// A step's own extra bytes stay at its end, and a step whose diff bytes end
// in a run of noise leaves no empty step behind.
TEST(NoiseLifting, KeepsAStepsExtraBytesAndLeavesNoEmptyStep) {
  const Bytes old_file = old_fields();
  Bytes new_file = with_text(old_file, 60, "WXYZ");
  new_file.insert(new_file.end(), {1, 2, 3});
  const std::vector<Step> steps =
      lift_noise(old_file, new_file, {{0, 0, 64, 0}, {64, 64, 64, 3}}, Noise::printable);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].extra_length, 4);
  EXPECT_EQ(steps[1].extra_length, 3);
  EXPECT_EQ(rebuilt(old_file, new_file, steps), new_file);
}

// Lifting noise of any kind pays where its differences are as irregular as
// its bytes (new digests over old ones), not where they are regular (a
// program whose addresses all moved by one amount).
TEST(NoiseLifting, LiftsNoiseOfAnyKindOnlyWhereItsDifferencesAreIrregular) {
  Bytes old_file(4096), random_new(4096), shifted_new(4096);
  uint32_t state = 1;
  for (std::size_t i = 0; i < old_file.size(); ++i) {
    state = state * 1103515245u + 12345u;
    old_file[i] = static_cast<uint8_t>(i % 64 < 8 ? state >> 16 : 0);
  }
  random_new = old_file;
  shifted_new = old_file;
  for (std::size_t i = 0; i < old_file.size(); i += 64) {
    for (std::size_t k = 0; k < 8; ++k) {
      state = state * 1103515245u + 12345u;
      random_new[i + k] = static_cast<uint8_t>(state >> 16);
      shifted_new[i + k] = static_cast<uint8_t>(old_file[i + k] + 0x10);
    }
  }
  const std::vector<Step> whole = {{0, 0, 4096, 0}};
  EXPECT_EQ(noise_to_lift(old_file, random_new, whole), Noise::any);
  EXPECT_EQ(noise_to_lift(old_file, shifted_new, whole), Noise::printable);
  EXPECT_EQ(noise_to_lift(old_file, old_file, whole), Noise::printable) << "no noise at all";
}

}  // namespace
}  // namespace zurin::delta
