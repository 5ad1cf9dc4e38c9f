#include "delta/bzip2_block_plan.h"

#include <algorithm>

namespace zurin::delta {
namespace {

constexpr uint64_t fill_of(int level) {
  return uint64_t{100000} * static_cast<unsigned>(level) - 19;
}

constexpr unsigned kLongestRun = 255;

// The run-length coding of one section at a time, with the blocks it cuts.
class BlockCutter {
 public:
  BlockCutter(uint64_t fill, std::vector<Bzip2Block>& blocks) : fill_(fill), blocks_(blocks) {}

  void start(std::size_t section) {
    section_ = section;
    position_ = run_start_ = block_start_ = 0;
    run_ = 0;
    coded_ = section_coded_ = 0;
  }

  void write(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
      if (run_ != 0 && p[i] == byte_ && run_ < kLongestRun) {
        const std::size_t stop = i + std::min<std::size_t>(n - i, kLongestRun - run_);
        std::size_t j = i + 1;
        while (j < stop && p[j] == byte_) ++j;
        run_ += static_cast<unsigned>(j - i);
        i = j;
        continue;
      }
      close_run();
      byte_ = p[i];
      run_ = 1;
      run_start_ = position_ + i;
      ++i;
    }
    position_ += n;
  }

  // Closes the section's last block; returns the section's coded bytes.
  uint64_t end_section() {
    close_run();
    if (position_ > block_start_) blocks_.push_back({section_, block_start_, position_});
    return section_coded_;
  }

 private:
  void close_run() {
    if (run_ == 0) return;
    if (coded_ >= fill_) {
      blocks_.push_back({section_, block_start_, run_start_});
      block_start_ = run_start_;
      coded_ = 0;
    }
    const uint64_t coded = run_ < 4 ? run_ : 5;
    coded_ += coded;
    section_coded_ += coded;
    run_ = 0;
  }

  const uint64_t fill_;
  std::vector<Bzip2Block>& blocks_;
  std::size_t section_ = 0;
  uint64_t position_ = 0;     // section bytes seen
  uint64_t run_start_ = 0;    // where the pending run starts
  uint64_t block_start_ = 0;  // where the open block starts
  uint64_t coded_ = 0;        // coded bytes in the open block, the pending run not counted
  uint64_t section_coded_ = 0;
  uint8_t byte_ = 0;
  unsigned run_ = 0;  // length of the pending run, 0 for none
};

}  // namespace

Bzip2Plan plan_bzip2_blocks(std::span<const Bzip2Section> sections, int level) {
  Bzip2Plan plan;
  // The fitting level is found from the coded sizes of a pass at level 9:
  // when a smaller level holds every section, level 9 cut none of them
  // either, so its blocks are the smaller level's too.
  plan.level = level == kBzip2FittingLevel ? 9 : level;
  BlockCutter cutter(fill_of(plan.level), plan.blocks);
  const Bzip2Sink sink = [&cutter](std::span<const uint8_t> bytes) { cutter.write(bytes); };
  uint64_t largest = 0;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    cutter.start(s);
    if (sections[s].length > 0) sections[s].emit(0, sections[s].length, sink);
    largest = std::max(largest, cutter.end_section());
  }
  if (level == kBzip2FittingLevel) {
    const uint64_t hundreds = (largest + 19 + 99999) / 100000;
    plan.level = static_cast<int>(std::clamp<uint64_t>(hundreds, 1, 9));
  }
  return plan;
}

}  // namespace zurin::delta
