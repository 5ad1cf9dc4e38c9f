// A progress bar on standard error for long work, drawn only when standard
// error is a terminal, so that logs and pipes get no control characters.
#pragma once

#include <string>

namespace zurin::cli {

class ProgressBar {
 public:
  ProgressBar();
  ~ProgressBar();  // clears the bar
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Shows `what` and how far it is (0 to 1); redraws only on a visible change.
  void show(const std::string& what, double fraction);

 private:
  bool active_ = false;
  std::string last_;
};

}  // namespace zurin::cli
