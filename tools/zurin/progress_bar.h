// A progress bar on standard error for long work, drawn only when standard
// error is a terminal, so that logs and pipes get no control characters.
//
//   hashing big.bin [#########                     ] 31%  96.0 MiB of 310.0 MiB, 85.2 MiB/s,
//   0:03 left
//
// Sizes are written as every command writes them (size_text); the rate and
// the time left come from the bytes done since the current stage began.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zurin::cli {

class ProgressBar {
 public:
  ProgressBar();
  ~ProgressBar();  // clears the bar
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Shows `what` with `done` of `total` bytes. A new `what` starts a new
  // stage, with its own rate. Redraws at most ten times a second, and when
  // the stage is complete.
  void show(const std::string& what, uint64_t done, uint64_t total);
  // The same for work whose size in bytes the caller does not know: the
  // bar and the time left, from the fraction done (0 to 1).
  void show(const std::string& what, double fraction);

 private:
  using Clock = std::chrono::steady_clock;
  bool active_ = false;
  std::string stage_;
  Clock::time_point stage_start_;
  Clock::time_point last_draw_;
  bool drawn_ = false;

  // Whether to draw now; starts a new stage when `what` changes.
  bool due(const std::string& what, bool complete);
  void draw(const std::string& line);
  double stage_seconds() const;
};

}  // namespace zurin::cli
