/*
 * Draws one line on stderr and overwrites it in place. Both show functions ask due() first, which
 * keeps the stage and the time of the last draw; then they build the text and pass it to draw().
 * The destructor erases the line if one was drawn.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "output.h"

namespace zurin::cli {
namespace {

// "0:12", "1:05:09".
std::string duration_text(double seconds) {
  // Rounded to the nearest second before it is split: 64.6 becomes 65, shown as "1:05".
  const auto total = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

constexpr int kWidth = 30;

// "what [#####     ] 31%"
std::string bar_text(const std::string& what, double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  // Cut, not rounded, so the bar fills only at 1.0: 0.999 gives 29 of 30 marks and 99%.
  const int filled = static_cast<int>(fraction * kWidth);
  return what + " [" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(kWidth - filled), ' ') + "] " +
         std::to_string(static_cast<int>(fraction * 100)) + "%";
}

// A rate needs a moment of work behind it to mean anything.
constexpr double kSecondsBeforeRate = 0.5;

}  // namespace

ProgressBar::ProgressBar() : active_(::isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
  if (active_ && drawn_) std::fprintf(stderr, "\r\033[K");
}

bool ProgressBar::due(const std::string& what, bool complete) {
  if (!active_) return false;
  const Clock::time_point now = Clock::now();
  // A new stage draws at once, even within 100 ms of the last draw.
  if (what != stage_) {
    stage_ = what;
    stage_start_ = now;
  } else if (now - last_draw_ < std::chrono::milliseconds(100) && !complete) {
    return false;
  }
  last_draw_ = now;
  return true;
}

double ProgressBar::stage_seconds() const {
  // Measured to last_draw_, which due() has just set to now, so call this only after due()
  // returned true.
  return std::chrono::duration<double>(last_draw_ - stage_start_).count();
}

void ProgressBar::draw(const std::string& line) {
  drawn_ = true;
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
}

void ProgressBar::show(const std::string& what, uint64_t done, uint64_t total) {
  // Keeps `total - done` below from wrapping around, as both are unsigned.
  done = std::min(done, total);
  if (!due(what, done == total)) return;
  // An empty job counts as complete, which also avoids dividing by zero.
  const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  std::string line = bar_text(what, fraction) + "  " + size_text(done) + " of " + size_text(total);
  const double elapsed = stage_seconds();
  // With done above 0 the rate is too, so the division for the time left holds.
  if (elapsed >= kSecondsBeforeRate && done > 0) {
    const double rate = static_cast<double>(done) / elapsed;
    line += ", " + size_text(static_cast<uint64_t>(rate)) + "/s";
    if (done < total) {
      line += ", " + duration_text(static_cast<double>(total - done) / rate) + " left";
    }
  }
  draw(line);
}

void ProgressBar::show(const std::string& what, double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  if (!due(what, fraction >= 1.0)) return;
  std::string line = bar_text(what, fraction);
  const double elapsed = stage_seconds();
  if (elapsed >= kSecondsBeforeRate && fraction > 0 && fraction < 1) {
    // Assumes the pace so far holds: 10 s for a fraction of 0.25 leaves 10 * 0.75 / 0.25 = 30 s.
    line += ", " + duration_text(elapsed * (1 - fraction) / fraction) + " left";
  }
  draw(line);
}

}  // namespace zurin::cli
