// The delta maker of `zurin diff` against Debian's bsdiff on the same pairs
// of files: the size of the delta, the wall time and the peak resident memory
// of making it. Each maker runs in a child process of its own (bsdiff as it
// is installed; ours as bench_delta_maker, a small program that only reads
// the two files, makes the delta and writes it), so that its peak memory is
// its own (wait4's ru_maxrss) and nothing is shared or cached between the
// two. Each program's peak on two one-byte files is its baseline, printed
// beside the table: what a process of that kind costs before any delta.
//
// Pairs: generated signature files of about 1, 16 and 64 MiB and their next
// versions (1% of every table's records added, 0.5% removed, 0.5% edited); a
// 16 MiB file and the same file with every application id one higher; two
// builds of a real program (bench_delta_program_a and _b, the same program
// with one feature more in _b). Every delta is checked by applying it. On
// the pairs of signature files, `zurin diff` itself runs too (the whole
// program: its runtime, its checks of both files), and must write the same
// delta; the last two columns are its time and peak over bsdiff's.
//
//   bench_delta [--quick] [--sizes 1,16,64]
//
// The output is a Markdown table with a header line, one row a pair; the
// ratios are ours over bsdiff's (targets: size at most 1.0, time at most
// 0.25, memory at most 0.75). --quick runs the 1 MiB pair and the programs.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "delta/delta_maker.h"
#include "generator/data_files.h"
#include "generator/database_files.h"
#include "generator/realistic_database.h"
#include "sigdb/format.h"
#include "update/delta_reconstruct.h"

namespace {

using namespace zurin::bench;

struct Run {
  double seconds = 0;
  uint64_t peak_bytes = 0;
  uint64_t output_bytes = 0;
};

// Runs `argv` to completion; its wall time, its peak resident memory and the
// size of `output` (a silent child's stdout and stderr go to /dev/null). The
// child is forked, not spawned: a spawned (vfork'ed) child runs on its
// parent's memory until it execs, and ru_maxrss would count all of this
// program's pages; a forked one counts only the private pages it copied,
// and this process holds no file data while it forks.
Run run_child(const std::vector<std::string>& argv, const std::string& output = {},
              bool silent = false) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::fprintf(stderr, "bench_delta: cannot run %s\n", args[0]);
    std::exit(1);
  }
  if (pid == 0) {
    if (silent) {  // its report and warnings would land in the table
      const int null = open("/dev/null", O_WRONLY);
      if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0) _exit(127);
    }
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_delta: %s failed\n", args[0]);
    std::exit(1);
  }
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_bytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
  if (!output.empty()) run.output_bytes = std::filesystem::file_size(output);
  return run;
}

// --check OLD NEW DELTA: the delta rebuilds NEW from OLD.
int check_mode(const char* old_path, const char* new_path, const char* delta_path) {
  const Bytes old_file = read_whole_file(old_path);
  const Bytes new_file = read_whole_file(new_path);
  const Bytes delta = read_whole_file(delta_path);
  using zurin::sigdb::kHeaderSize;
  auto result = zurin::update::delta_reconstruct(delta.data() + kHeaderSize,
                                                 static_cast<uint32_t>(delta.size() - kHeaderSize),
                                                 old_file.data(),
                                                 static_cast<uint32_t>(old_file.size()));
  if (!result || result->size != new_file.size() ||
      std::memcmp(result->bytes.get(), new_file.data(), new_file.size()) != 0) {
    std::fprintf(stderr, "bench_delta: the delta from %s to %s does not rebuild the new file\n",
                 old_path, new_path);
    return 1;
  }
  return 0;
}

std::string mib(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

std::string size_text(uint64_t bytes) { return std::to_string(bytes) + " B"; }

// Each maker's peak memory on two one-byte files (bsdiff refuses empty
// ones): the cost of its process before any delta (runtime, libraries,
// fixed tables).
struct Baseline {
  uint64_t ours = 0, bsdiff = 0;
};
Baseline baseline;

void measure_baselines(const std::string& maker) {
  const std::string one_byte = data_path("delta-bench-one-byte");
  write_whole_file(one_byte, {0});
  const std::string out = data_path("delta-bench-one-byte.out");
  // The median of a few runs: a small process's peak moves by a tenth.
  const auto median_peak = [&](const std::string& program) {
    std::vector<uint64_t> peaks;
    for (int i = 0; i < 7; ++i) peaks.push_back(run_child({program, one_byte, one_byte, out}).peak_bytes);
    std::sort(peaks.begin(), peaks.end());
    return peaks[peaks.size() / 2];
  };
  baseline.ours = median_peak(maker);
  baseline.bsdiff = median_peak("/usr/bin/bsdiff");
  std::filesystem::remove(one_byte);
  std::filesystem::remove(out);
}

// `zurin diff` on a pair of signature files, as a user runs it: its time
// and peak over bsdiff's, as two table cells; it must write the maker's
// delta. "n/a" for a pair of other files (the programs), where zurin is "".
std::string command_ratios(const std::string& zurin, const std::string& old_path,
                           const std::string& new_path, const std::string& ours, const Run& b) {
  if (zurin.empty()) return "n/a | n/a";
  const std::string out = data_path("delta-bench-command.zrnd");
  const Run c = run_child({zurin, "diff", old_path, new_path, "-o", out}, out, true);
  const bool same = read_whole_file(out) == read_whole_file(ours);
  std::filesystem::remove(out);
  if (!same) {
    std::fprintf(stderr, "bench_delta: zurin diff wrote another delta than the maker\n");
    std::exit(1);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.3f | %.3f", c.seconds / b.seconds,
                static_cast<double>(c.peak_bytes) / static_cast<double>(b.peak_bytes));
  return text;
}

void compare(const std::string& self, const std::string& maker, const std::string& zurin,
             const std::string& name, const std::string& old_path, const std::string& new_path) {
  const std::string ours = data_path("delta-bench-ours.zrnd");
  const std::string theirs = data_path("delta-bench-bsdiff.patch");
  const Run z = run_child({maker, old_path, new_path, ours}, ours);
  const Run b = run_child({"/usr/bin/bsdiff", old_path, new_path, theirs}, theirs);
  run_child({self, "--check", old_path, new_path, ours});
  const std::string command = command_ratios(zurin, old_path, new_path, ours, b);
  const uint64_t ours_net = z.peak_bytes - std::min(z.peak_bytes, baseline.ours);
  const uint64_t theirs_net = b.peak_bytes - std::min(b.peak_bytes, baseline.bsdiff);
  char net[32] = "n/a";  // bsdiff at its baseline: too small a pair to tell
  if (theirs_net > 0) {
    std::snprintf(net, sizeof net, "%.3f",
                  static_cast<double>(ours_net) / static_cast<double>(theirs_net));
  }
  std::printf("| %s | %s | %s | %s | %.3f | %.2f s | %.2f s | %.3f | %s | %s | %.3f | %s | %s |\n",
              name.c_str(), mib(std::filesystem::file_size(new_path)).c_str(),
              size_text(z.output_bytes).c_str(), size_text(b.output_bytes).c_str(),
              static_cast<double>(z.output_bytes) / static_cast<double>(b.output_bytes),
              z.seconds, b.seconds, z.seconds / b.seconds, mib(z.peak_bytes).c_str(),
              mib(b.peak_bytes).c_str(),
              static_cast<double>(z.peak_bytes) / static_cast<double>(b.peak_bytes), net,
              command.c_str());
  std::fflush(stdout);
  std::filesystem::remove(ours);
  std::filesystem::remove(theirs);
}

// The generated database of about `size_mib` MiB, its next version and its
// renumbered copy (every application id one higher wherever one stands):
// their paths, and their files once `prepare` has run.
struct Pair {
  std::string old_path, new_path, renumbered_path;
};

Pair pair_of(uint64_t size_mib, bool prepare) {
  const DatabaseShape shape = shape_for_file_size(size_mib << 20);
  const std::string base = shape_name(shape);
  if (!prepare) {
    // The --prepare child wrote them: only their paths are wanted here.
    const auto missing = []() -> Bytes {
      std::fprintf(stderr, "bench_delta: a prepared file is missing\n");
      std::exit(1);
    };
    return {cached_file(base + ".zrnl", missing), cached_file(base + "-next.zrnl", missing),
            cached_file(base + "-renumbered.zrnl", missing)};
  }
  Pair p;
  p.old_path = cached_file(base + ".zrnl", [&] { return signature_file(generate_database(shape)); });
  p.new_path = cached_file(base + "-next.zrnl", [&] {
    return signature_file(next_version(generate_database(shape), ChangeShape{}).database);
  });
  p.renumbered_path = cached_file(base + "-renumbered.zrnl", [&] {
    Database db = generate_database(shape);
    for (auto& app : db.apps) ++app.id;
    for (auto& digest : db.app_digests) ++digest.id;
    for (auto& rule : db.version_rules) ++rule.app_id;
    return signature_file(db);
  });
  return p;
}

std::vector<uint64_t> parse_sizes(const char* text) {
  std::vector<uint64_t> sizes;
  for (const char* p = text; *p;) {
    char* end = nullptr;
    sizes.push_back(std::strtoull(p, &end, 10));
    p = *end == ',' ? end + 1 : end;
    if (end == p && *p) break;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--check") == 0) return check_mode(argv[2], argv[3], argv[4]);
  if (argc == 3 && std::strcmp(argv[1], "--prepare") == 0) {
    pair_of(std::strtoull(argv[2], nullptr, 10), true);
    return 0;
  }

  std::vector<uint64_t> sizes = {1, 16, 64};
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
      sizes = {1};
    } else if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc) {
      sizes = parse_sizes(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_delta [--quick] [--sizes 1,16,64]\n");
      return 2;
    }
  }
  if (access("/usr/bin/bsdiff", X_OK) != 0) {
    std::fprintf(stderr, "bench_delta: /usr/bin/bsdiff is missing (Debian package bsdiff)\n");
    return 1;
  }
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const std::string dir = std::filesystem::path(self).parent_path().string();

  const std::string maker = dir + "/bench_delta_maker";
  const std::string zurin = dir + "/../tools/zurin";
  measure_baselines(maker);
  std::printf("| pair | new file | zurin delta | bsdiff patch | size ratio | zurin time | "
              "bsdiff time | time ratio | zurin peak | bsdiff peak | memory ratio | "
              "over baselines | zurin diff: time ratio | zurin diff: memory ratio |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (uint64_t size : sizes) {
    run_child({self, "--prepare", std::to_string(size)});
    const Pair p = pair_of(size, false);
    compare(self, maker, zurin, "next version, " + std::to_string(size) + " MiB", p.old_path,
            p.new_path);
  }
  if (!quick) {
    run_child({self, "--prepare", "16"});
    const Pair p = pair_of(16, false);
    compare(self, maker, zurin, "application ids + 1, 16 MiB", p.old_path, p.renumbered_path);
  }
  compare(self, maker, "", "two builds of a program", dir + "/bench_delta_program_a",
          dir + "/bench_delta_program_b");
  std::printf("\nBaselines (peak on two one-byte files): bench_delta_maker %s, bsdiff %s. "
              "\"Over baselines\" is the memory ratio with each baseline taken off.\n",
              mib(baseline.ours).c_str(), mib(baseline.bsdiff).c_str());
  std::printf("The last two columns are `zurin diff` itself (the program with its runtime, "
              "checking both files) over bsdiff, on the pairs of signature files.\n");
  return 0;
}
