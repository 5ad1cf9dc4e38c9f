// The delta maker of `zurin diff` against Debian's bsdiff on the same pairs
// of files: the size of the delta, the wall time and the peak resident memory
// of making it. Each maker runs in a child process of its own (bsdiff as it
// is installed; ours as bench_delta_maker, a small program that only reads
// the two files, makes the delta and writes it), so that its peak memory is
// its own (wait4's ru_maxrss) and nothing is shared or cached between the
// two. Each program's time and peak on two one-byte files are its
// baselines, printed beside the table: what a process of that kind costs
// before any delta. The "over baselines" ratios take them off both sides.
//
// Pairs: generated signature files of about 1, 16 and 64 MiB and their next
// versions (1% of the records added, 0.5% removed, 0.5% edited, in most
// tables) and varied next versions (the same in every table, with names
// edited to other lengths, additions spread through the tables and entries
// moved to their table's end); a 16 MiB file and the same file with every
// application id one higher; the same three 16 MiB pairs as another writer
// lays them out (records in another order, name fields with stale bytes past
// their terminators); two builds of
// a real program (bench_delta_program_a and _b, the same program with one
// feature more in _b). Every delta is checked by applying it. On the pairs
// of signature files, `zurin diff` itself runs too (the whole program: its
// runtime, its checks of both files), and must write the same delta; the
// last two columns are its time and peak over bsdiff's.
//
//   bench_delta [--quick] [--sizes 1,16,64] [--runs N]
//
// Each program runs N times a pair (1 by default), ours and bsdiff in
// turn, and each time and peak is the median of its N runs, so that a busy
// moment of the machine touches one run rather than one program.
//
// The output is a Markdown table with a header line, one row a pair; the
// ratios are ours over bsdiff's. The goals column checks each row against
// its goals: size at most 1.00 on every pair; on pairs under 2 MiB, time
// at most 0.50 and memory at most 0.80 over baselines; from 1 MiB up, time
// at most 0.25; from 2 MiB up, memory at most 0.75. --quick runs the 1 MiB
// pair and the programs.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "delta/delta_maker.h"
#include "generator/data_files.h"
#include "generator/database_files.h"
#include "generator/realistic_database.h"
#include "sigdb/format.h"
#include "update/delta_reconstruct.h"

namespace {

using namespace zurin::bench;

using Run = ChildRun;

// Runs `argv` to completion: its wall time, its peak resident memory and the
// size of `output`; a silent child's stdout and stderr go to /dev/null (its
// report and warnings would land in the table). This process holds no file
// data while it forks, so the peak is the child's own (child_process.h).
Run run_program(const std::vector<std::string>& argv, const std::string& output = {},
                bool silent = false) {
  return zurin::bench::run_child(
      argv,
      {.caller = "bench_delta", .quiet_stdout = silent, .quiet_stderr = silent, .output = output});
}

int runs_a_pair = 1;

// The median time and the median peak of `runs_a_pair` runs of each
// command, run in turn; sizes are those of the last run.
std::vector<Run> median_runs(const std::vector<std::vector<std::string>>& commands,
                             const std::vector<std::string>& outputs, bool silent = false) {
  std::vector<std::vector<Run>> all(commands.size());
  for (int i = 0; i < runs_a_pair; ++i) {
    for (std::size_t c = 0; c < commands.size(); ++c) {
      all[c].push_back(run_program(commands[c], outputs[c], silent));
    }
  }
  std::vector<Run> medians;
  for (std::vector<Run>& runs : all) {
    Run m = runs.back();
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    m.seconds = runs[runs.size() / 2].seconds;
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.peak_bytes < b.peak_bytes; });
    m.peak_bytes = runs[runs.size() / 2].peak_bytes;
    medians.push_back(m);
  }
  return medians;
}

// --check OLD NEW DELTA: the delta rebuilds NEW from OLD.
int check_mode(const char* old_path, const char* new_path, const char* delta_path) {
  const Bytes old_file = read_whole_file(old_path);
  const Bytes new_file = read_whole_file(new_path);
  const Bytes delta = read_whole_file(delta_path);
  using zurin::sigdb::kHeaderSize;
  auto result = zurin::update::delta_reconstruct(
      delta.data() + kHeaderSize, static_cast<uint32_t>(delta.size() - kHeaderSize),
      old_file.data(), static_cast<uint32_t>(old_file.size()));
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

std::string ms(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
  return text;
}

// Each maker's time and peak memory on two one-byte files (bsdiff refuses
// empty ones): the cost of its process before any delta (start and exit,
// runtime, libraries, fixed tables).
struct Baseline {
  Run ours, bsdiff;
};
Baseline baseline;

void measure_baselines(const std::string& maker) {
  const std::string one_byte = data_path("delta-bench-one-byte");
  write_whole_file(one_byte, {0});
  const std::string out = data_path("delta-bench-one-byte.out");
  // The medians of a few runs: a small process's peak moves by a tenth, its
  // time by more.
  const auto median_run = [&](const std::string& program) {
    std::vector<double> times;
    std::vector<uint64_t> peaks;
    for (int i = 0; i < 15; ++i) {
      const Run r = run_program({program, one_byte, one_byte, out});
      times.push_back(r.seconds);
      peaks.push_back(r.peak_bytes);
    }
    std::sort(times.begin(), times.end());
    std::sort(peaks.begin(), peaks.end());
    Run median;
    median.seconds = times[times.size() / 2];
    median.peak_bytes = peaks[peaks.size() / 2];
    return median;
  };
  baseline.ours = median_run(maker);
  baseline.bsdiff = median_run("/usr/bin/bsdiff");
  std::filesystem::remove(one_byte);
  std::filesystem::remove(out);
}

// ours / theirs with each side's baseline taken off, or "n/a" when bsdiff's
// run is no more than its baseline (too small a pair to tell).
std::string over_baselines(double ours, double ours_base, double theirs, double theirs_base) {
  const double ours_net = std::max(0.0, ours - ours_base);
  const double theirs_net = theirs - theirs_base;
  if (theirs_net <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ours_net / theirs_net);
  return text;
}

// The goals a row is held to, by the size of the larger file of the pair:
// "met", or the ratios that miss.
struct Ratios {
  double size, time, memory;
  std::string time_net, memory_net;  // over baselines, or "n/a"
};

std::string goals(uint64_t pair_bytes, const Ratios& r) {
  std::string missed;
  const auto check = [&](const char* what, double value, double goal) {
    if (value <= goal) return;
    char text[64];
    std::snprintf(text, sizeof text, "%s%s %.3f > %.2f", missed.empty() ? "" : "; ", what, value,
                  goal);
    missed += text;
  };
  const auto check_net = [&](const char* what, const std::string& value, double goal) {
    if (value != "n/a") check(what, std::strtod(value.c_str(), nullptr), goal);
  };
  check("size", r.size, 1.00);
  if (pair_bytes < (uint64_t{2} << 20)) {
    check_net("time over baselines", r.time_net, 0.50);
    check_net("memory over baselines", r.memory_net, 0.80);
  } else {
    check("memory", r.memory, 0.75);
  }
  if (pair_bytes >= (uint64_t{1} << 20)) check("time", r.time, 0.25);
  return missed.empty() ? "met" : missed;
}

// `zurin diff` on a pair of signature files, as a user runs it: its time
// and peak over bsdiff's, as two table cells; it must write the maker's
// delta. "n/a" for a pair of other files (the programs), where zurin is "".
std::string command_ratios(const std::string& zurin, const std::string& old_path,
                           const std::string& new_path, const std::string& ours, const Run& b) {
  if (zurin.empty()) return "n/a | n/a";
  const std::string out = data_path("delta-bench-command.zrnd");
  const Run c = median_runs({{zurin, "diff", old_path, new_path, "-o", out}}, {out}, true)[0];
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
  const std::vector<Run> both = median_runs(
      {{maker, old_path, new_path, ours}, {"/usr/bin/bsdiff", old_path, new_path, theirs}},
      {ours, theirs});
  const Run& z = both[0];
  const Run& b = both[1];
  run_program({self, "--check", old_path, new_path, ours});
  const std::string command = command_ratios(zurin, old_path, new_path, ours, b);
  const auto peak = [](const Run& r) { return static_cast<double>(r.peak_bytes); };
  Ratios r;
  r.size = static_cast<double>(z.output_bytes) / static_cast<double>(b.output_bytes);
  r.time = z.seconds / b.seconds;
  r.memory = peak(z) / peak(b);
  r.time_net = over_baselines(z.seconds, baseline.ours.seconds, b.seconds, baseline.bsdiff.seconds);
  r.memory_net = over_baselines(peak(z), peak(baseline.ours), peak(b), peak(baseline.bsdiff));
  const uint64_t pair_bytes =
      std::max(std::filesystem::file_size(old_path), std::filesystem::file_size(new_path));
  std::printf(
      "| %s | %s | %s | %s | %.3f | %s | %s | %.3f | %s | %s | %s | %.3f | %s | %s "
      "| %s |\n",
      name.c_str(), mib(std::filesystem::file_size(new_path)).c_str(),
      size_text(z.output_bytes).c_str(), size_text(b.output_bytes).c_str(), r.size,
      ms(z.seconds).c_str(), ms(b.seconds).c_str(), r.time, r.time_net.c_str(),
      mib(z.peak_bytes).c_str(), mib(b.peak_bytes).c_str(), r.memory, r.memory_net.c_str(),
      goals(pair_bytes, r).c_str(), command.c_str());
  std::fflush(stdout);
  std::filesystem::remove(ours);
  std::filesystem::remove(theirs);
}

// The generated database of about `size_mib` MiB, its next version, its
// varied next version (changes in every table, names of other lengths,
// entries moved to their table's end) and its renumbered copy (every
// application id one higher wherever one stands), and the same four as
// another writer lays them out: their paths, and their files once `prepare`
// has run.
struct Pair {
  std::string old_path, new_path, varied_path, renumbered_path;
  std::string other_old_path, other_new_path, other_varied_path, other_renumbered_path;
};

Pair pair_of(uint64_t size_mib, bool large_catalogue, bool prepare) {
  const DatabaseShape shape = large_catalogue ? shape_with_large_catalogue(size_mib << 20)
                                              : shape_for_file_size(size_mib << 20);
  const std::string base = shape_name(shape);
  if (!prepare) {
    // The --prepare child wrote them: only their paths are wanted here.
    const auto missing = []() -> Bytes {
      std::fprintf(stderr, "bench_delta: a prepared file is missing\n");
      std::exit(1);
    };
    return {cached_file(base + ".zrnl", missing),
            cached_file(base + "-next.zrnl", missing),
            cached_file(base + "-varied.zrnl", missing),
            cached_file(base + "-renumbered.zrnl", missing),
            cached_file(base + "-other.zrnl", missing),
            cached_file(base + "-other-next.zrnl", missing),
            cached_file(base + "-other-varied.zrnl", missing),
            cached_file(base + "-other-renumbered.zrnl", missing)};
  }
  Pair p;
  p.old_path =
      cached_file(base + ".zrnl", [&] { return signature_file(generate_database(shape)); });
  p.new_path = cached_file(base + "-next.zrnl", [&] {
    return signature_file(next_version(generate_database(shape), ChangeShape{}).database);
  });
  p.varied_path = cached_file(base + "-varied.zrnl", [&] {
    return signature_file(varied_next_version(generate_database(shape), ChangeShape{}));
  });
  p.renumbered_path = cached_file(base + "-renumbered.zrnl", [&] {
    return signature_file(renumbered(generate_database(shape)));
  });
  p.other_old_path = cached_file(base + "-other.zrnl", [&] {
    return signature_file_by_another_writer(generate_database(shape));
  });
  p.other_new_path = cached_file(base + "-other-next.zrnl", [&] {
    return signature_file_by_another_writer(
        next_version(generate_database(shape), ChangeShape{}).database);
  });
  p.other_varied_path = cached_file(base + "-other-varied.zrnl", [&] {
    return signature_file_by_another_writer(
        varied_next_version(generate_database(shape), ChangeShape{}));
  });
  p.other_renumbered_path = cached_file(base + "-other-renumbered.zrnl", [&] {
    return signature_file_by_another_writer(renumbered(generate_database(shape)));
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
  if (argc == 5 && std::strcmp(argv[1], "--check") == 0)
    return check_mode(argv[2], argv[3], argv[4]);
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--prepare") == 0) {
    pair_of(std::strtoull(argv[2], nullptr, 10), argc == 4, true);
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
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs_a_pair = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: bench_delta [--quick] [--sizes 1,16,64] [--runs N]\n");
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
  std::printf(
      "| pair | new file | zurin delta | bsdiff patch | size ratio | zurin time | "
      "bsdiff time | time ratio | time over baselines | zurin peak | bsdiff peak | "
      "memory ratio | memory over baselines | goals | zurin diff: time ratio | "
      "zurin diff: memory ratio |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (uint64_t size : sizes) {
    run_program({self, "--prepare", std::to_string(size)});
    const Pair p = pair_of(size, false, false);
    const std::string mib_text = std::to_string(size) + " MiB";
    compare(self, maker, zurin, "next version, " + mib_text, p.old_path, p.new_path);
    compare(self, maker, zurin, "varied next version, " + mib_text, p.old_path, p.varied_path);
  }
  if (!quick) {
    run_program({self, "--prepare", "16"});
    const Pair p = pair_of(16, false, false);
    compare(self, maker, zurin, "application ids + 1, 16 MiB", p.old_path, p.renumbered_path);
    compare(self, maker, zurin, "another writer: next version, 16 MiB", p.other_old_path,
            p.other_new_path);
    compare(self, maker, zurin, "another writer: varied next version, 16 MiB", p.other_old_path,
            p.other_varied_path);
    compare(self, maker, zurin, "another writer: application ids + 1, 16 MiB", p.other_old_path,
            p.other_renumbered_path);
    run_program({self, "--prepare", "16", "large-catalogue"});
    const Pair c = pair_of(16, true, false);
    compare(self, maker, zurin, "large catalogue: next version, 16 MiB", c.old_path, c.new_path);
    compare(self, maker, zurin, "large catalogue: varied next version, 16 MiB", c.old_path,
            c.varied_path);
    compare(self, maker, zurin, "another writer, large catalogue: varied next version, 16 MiB",
            c.other_old_path, c.other_varied_path);
  }
  compare(self, maker, "", "two builds of a program", dir + "/bench_delta_program_a",
          dir + "/bench_delta_program_b");
  std::printf(
      "\nBaselines (time and peak on two one-byte files, medians of 15 runs): "
      "bench_delta_maker %s and %s, bsdiff %s and %s. \"Over baselines\" is a ratio "
      "with each program's baseline taken off.\n",
      ms(baseline.ours.seconds).c_str(), mib(baseline.ours.peak_bytes).c_str(),
      ms(baseline.bsdiff.seconds).c_str(), mib(baseline.bsdiff.peak_bytes).c_str());
  std::printf("Times and peaks of the pairs: medians of %d run%s a program.\n", runs_a_pair,
              runs_a_pair == 1 ? "" : "s");
  std::printf(
      "The last two columns are `zurin diff` itself (the program with its runtime, "
      "checking both files) over bsdiff, on the pairs of signature files.\n");
  return 0;
}
