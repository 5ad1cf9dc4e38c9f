/*
 * Draws the bar over itself with a carriage return, at most once every 100 ms.
 */
#include "mirror/progress_bar.h"

#include <cstdio>

namespace zurin::mirror {

void ProgressBar::update(uint64_t expected, int64_t total, int64_t now) {
  auto t = std::chrono::steady_clock::now();
  if (drawn_ && t - last_ < std::chrono::milliseconds(100)) return;
  last_ = t;
  double done = static_cast<double>(now);
  double whole = total > 0 ? static_cast<double>(total) : static_cast<double>(expected);
  if (whole <= 0) return;
  int width = 30;
  // Capped at 1.0, so `width - filled` does not go below zero when more arrives than expected. 512
  // of 1024 bytes fill 15 of the 30 places; the KiB figure is not capped.
  int filled = static_cast<int>(width * (done > whole ? 1.0 : done / whole));
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '.');
  std::fprintf(stderr, "\r%-32s [%s] %5.1f%% %8.1f KiB", label_.c_str(), bar.c_str(),
               100.0 * (done > whole ? 1.0 : done / whole), done / 1024.0);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::finish() {
  if (drawn_) std::fputc('\n', stderr);
  drawn_ = false;
}

}  // namespace zurin::mirror
