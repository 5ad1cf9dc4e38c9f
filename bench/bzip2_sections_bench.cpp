// The delta body's bzip2 compression: one Bzip2Writer (the serial stream)
// against bzip2_compress_sections on 1 to 8 threads, which writes the same
// stream. The sections are those of real deltas (made by make_delta and
// decompressed again), held in memory: the cost of computing the difference
// bytes on the fly is not part of these figures.
//
// Pairs: two builds of a program (bench_delta_program_a and _b, beside this
// program), generated signature files of about 1 and 16 MiB and their next
// versions, and the 16 MiB file against itself with every application id
// one higher (then nearly every difference byte run is short, and the diff
// section codes to several 900k blocks).
//
// Each body at the level the delta maker picks (level:0, the smallest that
// holds the largest section in one block) and at level 1, whose many small
// blocks share out better and cost a little size (stream_KB); blocks is
// how many the stream has, and so how many threads can be busy. PlanBlocks
// times the counting pass that comes before any compression.
#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench_size.h"
#include "common/byte_order.h"
#include "delta/bzip2_block_plan.h"
#include "delta/bzip2_sections.h"
#include "delta/delta_file.h"
#include "delta/delta_maker.h"
#include "generator/data_files.h"
#include "generator/database_files.h"
#include "generator/realistic_database.h"
#include "sigdb/delta_format.h"

namespace {

using namespace zurin::bench;
using zurin::delta::Bzip2Section;
using zurin::delta::Bzip2Sink;

// A delta body cut into its three sections: the lengths and control
// triples, the difference bytes, the extra bytes.
struct Body {
  Bytes bytes;
  uint64_t ends[3] = {};
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bench_bzip2: %s\n", what);
  std::exit(1);
}

Body body_of(const Bytes& old_file, const Bytes& new_file) {
  const zurin::delta::MadeDelta made = zurin::delta::make_delta(old_file, new_file);
  if (made.error != zurin::delta::DeltaError::none) fail("make_delta failed");
  using namespace zurin::sigdb;
  const std::size_t stream_size = made.file.size() - kHeaderSize - kDeltaSizeTrailerSize;
  Body body;
  unsigned int size = zurin::load_u32(made.file.data() + made.file.size() - kDeltaSizeTrailerSize);
  body.bytes.resize(size);
  char* stream = const_cast<char*>(reinterpret_cast<const char*>(made.file.data() + kHeaderSize));
  if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(body.bytes.data()), &size, stream,
                                 static_cast<unsigned int>(stream_size), 0, 0) != BZ_OK) {
    fail("the delta body does not decompress");
  }
  const DeltaBodyHeader header = load_body_header(body.bytes.data());
  body.ends[0] = kDeltaBodyHeaderSize + static_cast<std::size_t>(header.control_length);
  body.ends[1] = body.ends[0] + static_cast<std::size_t>(header.diff_length);
  body.ends[2] = body.ends[1] + static_cast<std::size_t>(header.extra_length);
  return body;
}

std::vector<Bzip2Section> sections_of(const Body& body) {
  std::vector<Bzip2Section> sections;
  uint64_t start = 0;
  for (uint64_t end : body.ends) {
    const uint8_t* base = body.bytes.data() + start;
    sections.push_back(
        {end - start, [base](uint64_t begin, uint64_t stop, const Bzip2Sink& write) {
           for (uint64_t at = begin; at < stop; at += 65536) {
             write({base + at, static_cast<std::size_t>(std::min<uint64_t>(65536, stop - at))});
           }
         }});
    start = end;
  }
  return sections;
}

std::map<std::string, Body>& bodies() {
  static std::map<std::string, Body> all;
  return all;
}

void add_database_pairs(uint64_t size_mib, bool with_renumbered) {
  const DatabaseShape shape = shape_for_file_size(size_mib << 20);
  const Database db = generate_database(shape);
  const Bytes old_file = signature_file(db);
  const std::string size = std::to_string(size_mib) + "MiB";
  bodies()["next_" + size] =
      body_of(old_file, signature_file(next_version(db, ChangeShape{}).database));
  if (!with_renumbered) return;
  bodies()["renumbered_" + size] = body_of(old_file, signature_file(renumbered(db)));
}

// threads 0: one Bzip2Writer, a block closed after each section. Level 0:
// the fitting level (each section in one block where 900k allow it).
void BM_CompressBody(benchmark::State& state, const Body* body) {
  const std::vector<Bzip2Section> sections = sections_of(*body);
  const auto threads = static_cast<unsigned>(state.range(0));
  const auto given = static_cast<int>(state.range(1));
  const zurin::delta::Bzip2Plan plan = zurin::delta::plan_bzip2_blocks(sections, given);
  const int level = plan.level;
  std::size_t out = 0;
  for (auto _ : state) {
    if (threads == 0) {
      zurin::delta::Bzip2Writer writer(level);
      for (const Bzip2Section& s : sections) {
        s.emit(0, s.length, [&](std::span<const uint8_t> bytes) { writer.write(bytes); });
        writer.end_block();
      }
      out = writer.finish().value().size();
    } else {
      out = zurin::delta::bzip2_compress_sections(sections, level, threads).value().size();
    }
  }
  state.counters["level"] = level;
  state.counters["blocks"] = static_cast<double>(plan.blocks.size());
  state.counters["body_MB"] = static_cast<double>(body->bytes.size()) / 1e6;
  state.counters["stream_KB"] = static_cast<double>(out) / 1e3;
}

// The counting pass alone, which runs before any block is compressed.
void BM_PlanBlocks(benchmark::State& state, const Body* body) {
  const std::vector<Bzip2Section> sections = sections_of(*body);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        zurin::delta::plan_bzip2_blocks(sections, zurin::delta::kBzip2FittingLevel));
  }
}

void register_all() {
  const std::string dir = std::filesystem::canonical("/proc/self/exe").parent_path().string();
  bodies()["program"] = body_of(read_whole_file(dir + "/bench_delta_program_a"),
                                read_whole_file(dir + "/bench_delta_program_b"));
  add_database_pairs(1, false);
  if (!small_run()) add_database_pairs(16, true);
  for (const auto& [name, body] : bodies()) {
    benchmark::RegisterBenchmark(("BM_PlanBlocks/" + name).c_str(), BM_PlanBlocks, &body)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_CompressBody/" + name).c_str(), BM_CompressBody, &body)
        ->ArgNames({"threads", "level"})
        ->ArgsProduct({{0, 1, 2, 4, 8}, {zurin::delta::kBzip2FittingLevel, 1}})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace

int main(int argc, char** argv) { return zurin::bench::run_benchmarks(argc, argv, register_all); }
