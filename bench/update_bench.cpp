// Patching a generated 64 MiB signature file with a delta that changes about
// 1% of its records (0.25% removed, 0.5% edited, 0.25% added, in every
// table): zurin_sig_patch beside two anchors on the same two files, a minimal
// applier (read both files, one BZ2_bzBuffToBuffDecompress, one pass building
// the result, write it) and Debian's bspatch on bsdiff's patch of them.
//
// Names: patch/<form>/<MiB>, form zurin, minimal_applier or bspatch.
// Counters: peak_over_budget_MiB, the peak resident memory of one
// zurin_sig_patch less old + delta + size trailer + new; new_bytes.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_size.h"
#include "common/byte_order.h"
#include "forms.h"
#include "generator/data_files.h"
#include "generator/database_files.h"
#include "peak_memory.h"
#include "sigdb/delta_format.h"
#include "zurin.h"

// Handed to posix_spawnp, so that child programs inherit this process's environment.
extern char** environ;

namespace {

using namespace zurin::bench;

// Sizes are in bytes. `trailer` is not the trailer's own size but the number stored in it, the
// length of the decompressed delta body. `out` is one path that every form overwrites.
struct PatchFiles {
  std::string old_file, new_file, delta, bsdiff_patch, out;
  uint64_t old_size, new_size, delta_size, trailer;
};

// Takes the strings by value because argv needs pointers to writable characters that stay alive
// through the spawn. True only for a normal exit with status 0: a failed spawn, a death by signal
// or another status gives false.
bool run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Built once per size and then found in `made`, so repeated runs skip the set-up. The reference
// points into a vector: a call with a new size may move the elements, so don't hold one across
// such a call.
const PatchFiles& files(uint32_t mib) {
  static std::vector<std::pair<uint32_t, PatchFiles>> made;
  for (auto& [size, f] : made) {
    if (size == mib) return f;
  }
  const DatabaseShape shape = shape_for_file_size(uint64_t{mib} << 20);
  const ChangeShape change{.removed = 0.0025, .edited = 0.005, .added = 0.0025, .seed = 2};
  const std::string stem = "patch-" + shape_name(shape);
  PatchFiles f;
  f.old_file = cached_path(stem + ".old.zrnl");
  f.new_file = cached_path(stem + ".new.zrnl");
  f.delta = cached_path(stem + ".zrnd");
  f.bsdiff_patch = cached_path(stem + ".bsdiff");
  // The bsdiff patch is made last, so its presence stands for the whole set. It is written under a
  // .partial name and renamed only on success; an interrupted bsdiff therefore leaves nothing that
  // passes for a finished patch.
  if (!std::filesystem::exists(f.bsdiff_patch)) {
    // The three files come from one generation, the bsdiff patch from them.
    const Database old_db = generate_database(shape);
    const NextVersion next = next_version(old_db, change);
    const Bytes old_bytes = signature_file(old_db);
    const Bytes new_bytes = signature_file(next.database);
    cached_file(stem + ".old.zrnl", [&] { return old_bytes; });
    cached_file(stem + ".new.zrnl", [&] { return new_bytes; });
    cached_file(stem + ".zrnd", [&] { return delta_file(old_bytes, next, new_bytes); });
    if (!run_program({"bsdiff", f.old_file, f.new_file, f.bsdiff_patch + ".partial"})) std::abort();
    std::filesystem::rename(f.bsdiff_patch + ".partial", f.bsdiff_patch);
  }
  f.out = data_path(stem + ".out");
  f.old_size = std::filesystem::file_size(f.old_file);
  f.new_size = std::filesystem::file_size(f.new_file);
  f.delta_size = std::filesystem::file_size(f.delta);
  const Bytes delta = read_whole_file(f.delta);
  f.trailer = zurin::load_u32(delta.data() + delta.size() - 4);
  made.emplace_back(mib, f);
  return made.back().second;
}

// The anchor: no checks beyond what building the result needs.
bool minimal_apply(const PatchFiles& f) {
  // The caller owns the returned buffer and releases it with free. A short read aborts, as the
  // anchor has no result to offer without its input.
  const auto read_all = [](const std::string& path, uint64_t size) {
    auto* p = static_cast<unsigned char*>(std::malloc(size));
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (p == nullptr || in == nullptr || std::fread(p, 1, size, in) != size) std::abort();
    std::fclose(in);
    return p;
  };
  unsigned char* old_data = read_all(f.old_file, f.old_size);
  unsigned char* delta = read_all(f.delta, f.delta_size);
  using namespace zurin::sigdb;
  const auto payload_size = static_cast<unsigned>(f.delta_size - kHeaderSize);
  // In and out: the capacity of `body` going in, the length actually written coming back. The
  // trailer gives it before anything is decompressed, so one allocation is enough.
  auto body_length = static_cast<unsigned>(f.trailer);
  auto* body = static_cast<unsigned char*>(std::malloc(body_length));
  // The compressed stream lies between the file header and the size trailer, so both are left out
  // of the input.
  bool ok = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(body), &body_length,
                                       reinterpret_cast<char*>(delta + kHeaderSize),
                                       payload_size - kDeltaSizeTrailerSize, 0, 0) == BZ_OK;
  const DeltaBodyHeader header = load_body_header(body);
  const auto control = static_cast<uint32_t>(header.control_length);
  const auto diff = static_cast<uint32_t>(header.diff_length);
  const auto new_size = static_cast<uint32_t>(header.new_size);
  auto* out = static_cast<unsigned char*>(std::malloc(new_size));
  // The body is a 16-byte header, then the control triples, the diff bytes and the extra bytes,
  // each part starting where the one before it ends.
  const unsigned char* triple = body + 16;
  const unsigned char* diff_at = triple + control;
  const unsigned char* extra_at = diff_at + diff;
  int64_t old_at = 0;
  // The output size ends the loop, not a count of triples. Each triple is 12 bytes: x bytes to add
  // to old data, y bytes to copy, and a signed seek in the old file.
  for (uint32_t made = 0; ok && made < new_size; triple += 12) {
    const uint32_t x = zurin::load_u32(triple), y = zurin::load_u32(triple + 4);
    const int32_t seek = zurin::load_i32(triple + 8);
    for (uint32_t i = 0; i < x; ++i) {
      const int64_t o = old_at + i;
      // The sum wraps modulo 256. Where the old position falls outside the old file, the diff byte
      // is taken as it is; old_at is signed and 64-bit because a seek can take it below zero.
      out[made + i] = static_cast<unsigned char>(
          diff_at[i] + (o >= 0 && o < int64_t(f.old_size) ? old_data[o] : 0));
    }
    std::memcpy(out + made + x, extra_at, y);
    diff_at += x;
    extra_at += y;
    made += x + y;
    // The old position passes the x bytes just used and then seeks; the y extra bytes do not move
    // it. With x = 100, y = 20 and seek = -30 the output grows by 120 and the old position by 70.
    old_at += int64_t{x} + seek;
  }
  std::FILE* o = std::fopen(f.out.c_str(), "wb");
  ok = ok && o != nullptr && std::fwrite(out, 1, new_size, o) == new_size;
  // fclose comes first in the expression so that it runs even when ok is already false. Its result
  // counts, because buffered bytes may reach the file only here.
  if (o != nullptr) ok = std::fclose(o) == 0 && ok;
  std::free(out);
  std::free(body);
  std::free(delta);
  std::free(old_data);
  return ok;
}

enum class Form { kZurin, kMinimalApplier, kBspatch };

void run(benchmark::State& state, Form form, uint32_t mib) {
  const PatchFiles& f = files(mib);
  const auto once = [&] {
    bool ok = false;
    switch (form) {
      case Form::kZurin:
        ok = zurin_sig_patch(f.old_file.c_str(), f.delta.c_str(), f.out.c_str()) == RESULT_OK;
        break;
      case Form::kMinimalApplier: ok = minimal_apply(f); break;
      // bspatch takes the old file, the output and the patch, in that order.
      case Form::kBspatch: ok = run_program({"bspatch", f.old_file, f.out, f.bsdiff_patch}); break;
    }
    if (!ok) state.SkipWithError("patch failed");
  };
  // Memory is measured before the timed loop and for this form only; bspatch works in a child
  // process, whose pages this process's figures do not include. The measured call also leaves the
  // output that is compared with the expected file, so a wrong result skips the timing.
  if (form == Form::kZurin) {
    const double budget = double(f.old_size + f.delta_size + f.trailer + f.new_size);
    state.counters["peak_over_budget_MiB"] = (double(peak_memory_of(once)) - budget) / (1 << 20);
    if (read_whole_file(f.out) != read_whole_file(f.new_file)) state.SkipWithError("wrong result");
  }
  for (auto _ : state) once();
  // Every form is credited with the size of the new file, not of its patch, so their throughputs
  // compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.new_size));
  state.counters["delta_bytes"] = double(f.delta_size);
  state.counters["bsdiff_bytes"] = double(std::filesystem::file_size(f.bsdiff_patch));
}

void register_all() {
  // Each name is paired with the Form that run() switches on, so a new form needs an entry here
  // and a case there.
  register_forms<Form>("patch",
                       {{"zurin", Form::kZurin},
                        {"minimal_applier", Form::kMinimalApplier},
                        {"bspatch", Form::kBspatch}},
                       sizes<uint32_t>({64}, {2}), small_run() ? 0.01 : 1.0, run);
}

}  // namespace

int main(int argc, char** argv) { return zurin::bench::run_benchmarks(argc, argv, register_all); }
