// A program run as a child process of a benchmark, measured from outside: its
// wall time, its peak resident memory (wait4's ru_maxrss) and the size of a
// file it wrote. The child is forked, not spawned: a spawned (vfork'ed)
// child runs on its parent's memory until it execs, and ru_maxrss would
// count all of the parent's pages; a forked one counts only the private
// pages it copied, so a parent that holds no large data while it forks
// measures the child alone. (In-process work is measured by peak_memory.h.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zurin::bench {

struct ChildRun {
  double seconds = 0;
  uint64_t peak_bytes = 0;
  uint64_t output_bytes = 0;  // the size of ChildOptions::output, when one is named
};

struct ChildOptions {
  const char* caller = "bench";  // the benchmark, in its messages
  bool quiet_stdout = false;     // the child's stdout to /dev/null
  bool quiet_stderr = false;     // and its stderr
  int highest_success = 0;       // exit statuses 0 to this one are success
  std::string output{};          // a file the child writes, measured after it ends
};

// Runs `argv` to completion (argv[0] looked up on PATH unless it holds a
// slash). A child that cannot be started, is killed or exits with a status
// above options.highest_success ends the benchmark: "<caller>: <argv[0]>
// failed" on stderr, exit status 1.
ChildRun run_child(const std::vector<std::string>& argv, const ChildOptions& options = {});

}  // namespace zurin::bench
