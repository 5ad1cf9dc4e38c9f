#include "progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace zurin::cli {

ProgressBar::ProgressBar() : active_(::isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
  if (active_ && !last_.empty()) std::fprintf(stderr, "\r\033[K");
}

void ProgressBar::show(const std::string& what, double fraction) {
  if (!active_) return;
  constexpr int kWidth = 30;
  if (fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  const int filled = static_cast<int>(fraction * kWidth);
  std::string line = what + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(kWidth - filled), ' ') + "] " +
                     std::to_string(static_cast<int>(fraction * 100)) + "%";
  if (line == last_) return;
  last_ = line;
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
}

}  // namespace zurin::cli
