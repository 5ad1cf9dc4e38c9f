// zurin scan against md5sum over the same tree of files, on a warm cache:
// some thousands of Windows programs (the fixtures the build makes, each
// with an overlay of its own length and bytes, so every file is distinct)
// and other files. Each command runs as a child process, three times after
// one warming pass; its best wall time counts.
//
//   bench_scan [--quick]
//
// Rows: md5sum over every file (one process, as `xargs md5sum` runs it);
// zurin scan --all -j 1 (every file hashed, as md5sum does, and every
// program read); zurin scan -j 8; and zurin scan -j 1 without --all (the
// other files passed over). Goals: one thread at least 0.9 of md5sum's
// throughput; eight threads at least 5 times one. Then the peak resident
// memory of zurin scan on one small program, on the same program grown to
// 2 MiB and to 2 GiB by an overlay (wait4's ru_maxrss): the goal is the same
// figure; past the 64 KiB window only the 1 MiB chunk is added, once.
// --quick makes a small tree and a 64 MiB file, for CI's smoke run.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "generator/data_files.h"

namespace {

namespace fs = std::filesystem;

using Run = zurin::bench::ChildRun;

// Runs `argv` with its stdout on /dev/null; zurin scan exits 1 when a
// program is unidentified, as most here are.
Run run_program(const std::vector<std::string>& argv) {
  return zurin::bench::run_child(
      argv, {.caller = "bench_scan", .quiet_stdout = true, .highest_success = 1});
}

Run best_of(int rounds, const std::vector<std::string>& argv) {
  run_program(argv);  // warms the cache and the program
  Run best{1e300, 0};
  for (int i = 0; i < rounds; ++i) {
    const Run r = run_program(argv);
    if (r.seconds < best.seconds) best = r;
  }
  return best;
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

struct Tree {
  fs::path root;
  std::vector<std::string> files;
  uint64_t bytes = 0;
};

// `programs` copies of the fixtures with overlays of 0 to `overlay_max`
// bytes, and `others` files of random bytes up to `other_max`, in folders of
// 100. Made once per shape and kept in the data directory.
Tree make_tree(std::size_t programs, std::size_t others, std::size_t overlay_max,
               std::size_t other_max) {
  Tree t;
  t.root = zurin::bench::data_path("scan-tree-" + std::to_string(programs) + "-" +
                                   std::to_string(others) + "-" + std::to_string(overlay_max));
  const bool made = fs::exists(t.root / "complete");
  std::vector<std::vector<uint8_t>> fixtures;
  for (const char* name : {"browser64.exe", "browser64-v2.exe", "tool32.exe", "library64.dll",
                           "fallback32.exe", "plain64.exe"}) {
    fixtures.push_back(read_file(std::string(ZURIN_PE_FIXTURES) + "/" + name));
  }
  std::mt19937_64 random(20);
  for (std::size_t n = 0; n < programs + others; ++n) {
    std::string folder_name = "d";  // not "d" + ...: gcc 12 warns falsely (-Wrestrict) at -O3
    folder_name += std::to_string(n / 100);
    const fs::path folder = t.root / folder_name;
    const bool program = n < programs;
    const fs::path path = folder / (std::to_string(n) + (program ? ".exe" : ".dat"));
    if (!made) {
      fs::create_directories(folder);
      std::vector<uint8_t> bytes = program ? fixtures[n % fixtures.size()] : std::vector<uint8_t>{};
      const std::size_t extra = random() % ((program ? overlay_max : other_max) + 1);
      for (std::size_t i = 0; i < extra; i += 8) {
        const uint64_t word = random();
        for (std::size_t k = 0; k < 8 && i + k < extra; ++k) {
          bytes.push_back(static_cast<uint8_t>(word >> (8 * k)));
        }
      }
      write_file(path, bytes);
    }
    t.files.push_back(path.string());
    t.bytes += fs::file_size(path);
  }
  if (!made) std::ofstream(t.root / "complete") << "done\n";
  return t;
}

std::string mib_s(uint64_t bytes, double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f MiB/s", static_cast<double>(bytes) / seconds / (1 << 20));
  return text;
}

std::string mib(uint64_t bytes) {
  char text[32];
  if (bytes < (1 << 20)) {
    std::snprintf(text, sizeof text, "%.0f KiB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  }
  return text;
}

// The machine's load when the timing starts: the 8-thread figure needs idle cores.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "unknown" : one;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  if (std::string(ZURIN_PE_FIXTURES).empty()) {
    std::printf("bench_scan: skipped, MinGW-w64 was not found when the build was configured\n");
    return 0;
  }
  const std::string zurin = ZURIN_PROGRAM;
  const std::string db = ZURIN_SAMPLE_DB;
  const int rounds = quick ? 1 : 3;
  const Tree tree =
      quick ? make_tree(200, 50, 64 << 10, 64 << 10) : make_tree(3000, 1000, 256 << 10, 256 << 10);

  // md5sum over every file: one process, given the files in batches as
  // xargs would (the command line has a limit).
  const std::string list = (tree.root / "files.txt").string();
  {
    std::ofstream out(list);
    for (const std::string& f : tree.files) out << f << '\0';
  }
  const std::string load = load_average();
  const Run md5sum = best_of(rounds, {"sh", "-c", "xargs -0 md5sum < '" + list + "'"});
  const Run one = best_of(rounds, {zurin, "scan", "--all", "-j", "1", db, tree.root.string()});
  const Run eight = best_of(rounds, {zurin, "scan", "--all", "-j", "8", db, tree.root.string()});
  const Run programs_only = best_of(rounds, {zurin, "scan", "-j", "1", db, tree.root.string()});

  std::printf(
      "%zu files, %s (%zu programs), warm cache, best of %d runs, load average %s at "
      "the start on %u processors\n\n",
      tree.files.size(), mib(tree.bytes).c_str(), quick ? std::size_t{200} : std::size_t{3000},
      rounds, load.c_str(), static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN)));
  std::printf("| command | time | throughput | ratio | goal |\n|---|---:|---:|---:|---|\n");
  std::printf("| md5sum (xargs, one process) | %.3f s | %s | | |\n", md5sum.seconds,
              mib_s(tree.bytes, md5sum.seconds).c_str());
  std::printf("| zurin scan --all -j 1 | %.3f s | %s | %.2f of md5sum's | ≥ 0.90 |\n", one.seconds,
              mib_s(tree.bytes, one.seconds).c_str(), md5sum.seconds / one.seconds);
  std::printf("| zurin scan --all -j 8 | %.3f s | %s | %.2f× -j 1 | ≥ 5 |\n", eight.seconds,
              mib_s(tree.bytes, eight.seconds).c_str(), one.seconds / eight.seconds);
  std::printf("| zurin scan -j 1 (programs only) | %.3f s | | | |\n", programs_only.seconds);

  // Peak memory: one small program, and the same program with a sparse
  // overlay that makes it 2 GiB (64 MiB with --quick).
  const fs::path small = tree.root / "memory-small.exe";
  const fs::path large = tree.root / "memory-large.exe";
  const std::vector<uint8_t> program = read_file(std::string(ZURIN_PE_FIXTURES) + "/browser64.exe");
  write_file(small, program);
  write_file(large, program);
  fs::resize_file(large, quick ? uint64_t{64} << 20 : uint64_t{2} << 30);
  // And one of 2 MiB: past the window that holds a small file whole, the
  // reader streams in chunks, and the peak stays where it is from there on.
  const fs::path medium = tree.root / "memory-medium.exe";
  write_file(medium, program);
  fs::resize_file(medium, uint64_t{2} << 20);
  const Run small_run = best_of(1, {zurin, "scan", "-j", "1", db, small.string()});
  const Run medium_run = best_of(1, {zurin, "scan", "-j", "1", db, medium.string()});
  const Run large_run = best_of(1, {zurin, "scan", "-j", "1", db, large.string()});
  fs::remove(large);
  std::printf(
      "\n| zurin scan of one program | size | peak resident memory | ratio | goal |\n"
      "|---|---:|---:|---:|---|\n");
  std::printf("| small | %s | %s | | |\n", mib(program.size()).c_str(),
              mib(small_run.peak_bytes).c_str());
  std::printf(
      "| with an overlay | %s | %s | %.2f of small | |\n", mib(uint64_t{2} << 20).c_str(),
      mib(medium_run.peak_bytes).c_str(),
      static_cast<double>(medium_run.peak_bytes) / static_cast<double>(small_run.peak_bytes));
  std::printf(
      "| with an overlay | %s | %s | %.2f of small, %.2f of 2 MiB | 1.00 |\n",
      mib(quick ? uint64_t{64} << 20 : uint64_t{2} << 30).c_str(),
      mib(large_run.peak_bytes).c_str(),
      static_cast<double>(large_run.peak_bytes) / static_cast<double>(small_run.peak_bytes),
      static_cast<double>(large_run.peak_bytes) / static_cast<double>(medium_run.peak_bytes));
  return 0;
}
