// A one-line progress bar on standard error, redrawn in place; used only when
// standard error is a terminal and --quiet is not given.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zurin::mirror {

class ProgressBar {
 public:
  explicit ProgressBar(std::string label) : label_(std::move(label)) {}
  // This request has moved `now` of `total` bytes (total 0 while not yet
  // known, when `expected` stands in for it).
  void update(uint64_t expected, int64_t total, int64_t now);
  // Ends the line if anything was drawn.
  void finish();

 private:
  std::string label_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace zurin::mirror
