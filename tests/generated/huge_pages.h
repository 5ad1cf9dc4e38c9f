// Runs a piece of a test with transparent huge pages refused to the process,
// so that both forms of every large buffer (huge pages advised and taken, or
// plain pages) are exercised on the same data.
#pragma once

#include <sys/prctl.h>

namespace zurin::test {

class HugePagesDisabled {
 public:
  HugePagesDisabled() { ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0); }
  ~HugePagesDisabled() { ::prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0); }
  HugePagesDisabled(const HugePagesDisabled&) = delete;
  HugePagesDisabled& operator=(const HugePagesDisabled&) = delete;
};

}  // namespace zurin::test
