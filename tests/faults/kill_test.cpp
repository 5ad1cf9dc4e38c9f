// Kill test: bulk patching through a chain of deltas in a child process,
// killed with SIGKILL at many moments spread over the run. After each kill the
// signature file must be byte for byte one of the versions of the chain, and
// a later run from that version must complete.
//
//   zurin_kill_test [--points N] [--versions K]
//
// CTest runs a quick form; the long form is --points 1000 or more.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/sigfile_builder.h"
#include "support/temp_dir.h"
#include "update/patch_files.h"
#include "zurin.h"

namespace {

using zurin::test::Bytes;
using Clock = std::chrono::steady_clock;

// Version i of the chain: a version word of its own and 64 KiB of content
// that changes in places from one version to the next.
Bytes version_file(int i) {
  Bytes filler(64 * 1024);
  for (std::size_t k = 0; k < filler.size(); ++k) {
    filler[k] = static_cast<uint8_t>((k * 131 + (k % 997 == 0 ? i * 7 : 0)) & 0xFF);
  }
  return zurin::test::SigFileBuilder()
      .version(0x00010000u + static_cast<uint32_t>(i))
      .categories({{1, "Version " + std::to_string(i)}})
      .record(18, filler)
      .build();
}

std::string names_from(int first, int versions) {
  std::string list;
  for (int i = first; i + 1 < versions; ++i) list += "d" + std::to_string(i) + '\0';
  return list;
}

// Runs the whole chain in a child; killed after `delay` unless it ends first.
// True when the kill landed while the child was still running.
bool run_and_kill(const std::string& sig, const std::string& dir, const std::string& list,
                  Clock::duration delay) {
  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    ::_exit(zurin_sig_patch_bulk(sig.c_str(), dir.c_str(), list.c_str()) == RESULT_OK ? 0 : 1);
  }
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count();
  const struct timespec pause = {static_cast<time_t>(ns / 1000000000),
                                 static_cast<long>(ns % 1000000000)};
  ::nanosleep(&pause, nullptr);
  int status = 0;
  const bool still_running = ::waitpid(child, &status, WNOHANG) == 0;
  if (still_running) ::kill(child, SIGKILL);
  if (still_running) ::waitpid(child, &status, 0);
  return still_running;
}

}  // namespace

int main(int argc, char** argv) {
  int points = 100, versions = 12;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--points") == 0) points = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--versions") == 0) versions = std::atoi(argv[i + 1]);
  }
  if (points < 1 || versions < 2) {
    std::fprintf(stderr, "usage: zurin_kill_test [--points N] [--versions K]\n");
    return 2;
  }

  zurin::test::TempDir sig_dir, delta_dir;
  const std::string sig = sig_dir.file("sig.zrnl");
  const std::string dir = delta_dir.path().string();
  std::vector<Bytes> chain;
  for (int i = 0; i < versions; ++i) chain.push_back(version_file(i));
  for (int i = 0; i + 1 < versions; ++i) {
    delta_dir.write("d" + std::to_string(i),
                    zurin::test::delta_between(chain[i], chain[i + 1]).build());
  }
  const std::string whole_list = names_from(0, versions);

  // How long an undisturbed run takes; the kill moments spread over it.
  zurin::test::write_file(sig, chain[0]);
  const auto started = Clock::now();
  const pid_t probe = ::fork();
  if (probe == 0) {
    ::_exit(zurin_sig_patch_bulk(sig.c_str(), dir.c_str(), whole_list.c_str()) == RESULT_OK ? 0
                                                                                            : 1);
  }
  int status = 0;
  ::waitpid(probe, &status, 0);
  const Clock::duration run_time = Clock::now() - started;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "an undisturbed run failed\n");
    return 1;
  }

  std::map<int, int> found;  // version index -> times found after a kill
  int landed = 0, failures = 0;
  for (int p = 0; p < points; ++p) {
    zurin::test::write_file(sig, chain[0]);
    // Evenly over 110% of the run, so some kills come after it has ended.
    const auto delay = run_time * (p + 0.5) * 1.1 / points;
    if (run_and_kill(sig, dir, whole_list, std::chrono::duration_cast<Clock::duration>(delay))) {
      ++landed;
    }

    const Bytes now = zurin::test::read_file(sig);
    int index = -1;
    for (int i = 0; i < versions; ++i) {
      if (now == chain[i]) index = i;
    }
    if (index < 0) {
      std::fprintf(stderr, "kill point %d: the signature file (%zu bytes) is no version\n", p,
                   now.size());
      ++failures;
      continue;
    }
    ++found[index];
    // The stale temporary file of a killed step stays; a later run copes.
    const std::string rest = names_from(index, versions);
    if (zurin_sig_patch_bulk(sig.c_str(), dir.c_str(), rest.c_str()) != RESULT_OK ||
        zurin::test::read_file(sig) != chain[versions - 1]) {
      std::fprintf(stderr, "kill point %d: the later run from version %d failed\n", p, index);
      ++failures;
    }
  }

  std::printf("kill test: %d kill points over a run of %d deltas (%.1f ms), %d landed mid-run\n",
              points, versions - 1, std::chrono::duration<double, std::milli>(run_time).count(),
              landed);
  std::printf("versions found after a kill:");
  for (const auto& [index, times] : found) std::printf(" v%d x%d", index, times);
  std::printf("\n%s\n", failures == 0 ? "every file whole, every later run completed" : "FAILED");
  return failures == 0 ? 0 : 1;
}
