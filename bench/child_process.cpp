/*
 * Forks and execs one command, waits for it, and builds the result from the steady clock, the
 * child's own rusage and the output file's size; a failed child ends the calling process.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zurin::bench {

ChildRun run_child(const std::vector<std::string>& argv, const ChildOptions& options) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // execvp finds the end of the argument list by this null.
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::fprintf(stderr, "%s: cannot run %s (fork: %s)\n", options.caller, args[0],
                 std::strerror(errno));
    std::exit(1);
  }
  if (pid == 0) {
    if (options.quiet_stdout || options.quiet_stderr) {
      const int null = open("/dev/null", O_WRONLY);
      if (null < 0) _exit(127);
      if (options.quiet_stdout && dup2(null, STDOUT_FILENO) < 0) _exit(127);
      if (options.quiet_stderr && dup2(null, STDERR_FILENO) < 0) _exit(127);
    }
    execvp(args[0], args.data());
    // _exit skips the stdio buffers copied from the parent, which exit would flush a second time.
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // With highest_success 1, status 1 passes, while 2, or 127 from a failed exec, ends the
  // benchmark.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) > options.highest_success) {
    std::fprintf(stderr, "%s: %s failed\n", options.caller, args[0]);
    std::exit(1);
  }
  ChildRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Linux gives ru_maxrss in KiB, so 2048 becomes 2097152 bytes.
  run.peak_bytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
  if (!options.output.empty()) run.output_bytes = std::filesystem::file_size(options.output);
  return run;
}

}  // namespace zurin::bench
