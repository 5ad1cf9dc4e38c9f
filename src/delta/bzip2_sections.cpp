#include "delta/bzip2_sections.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "delta/bzip2_block_plan.h"
#include "delta/bzip2_stitch.h"
#include "delta/delta_file.h"
#include "toolkit/parallel_jobs.h"

namespace zurin::delta {
namespace {

// The planned blocks, each compressed as a one-block stream by whichever
// thread takes it next; their streams wait, in order, to be stitched.
class BlockCompression {
 public:
  BlockCompression(std::span<const Bzip2Section> sections, const Bzip2Plan& plan,
                   const Bzip2Progress& progress)
      : sections_(sections), plan_(plan), progress_(progress), streams_(plan.blocks.size()) {
    for (const Bzip2Section& s : sections) total_ += s.length;
  }

  // Compresses on the calling thread and up to `threads - 1` others; only
  // the calling thread reports progress.
  bool run(unsigned threads) {
    const pthread_t caller = pthread_self();
    toolkit::run_jobs(streams_.size(), threads, [&](std::size_t b) {
      if (failed_.load()) return;  // the call fails: the blocks left are not worth making
      const bool reports = pthread_equal(pthread_self(), caller) != 0;
      if (!compress(plan_.blocks[b], streams_[b], reports)) failed_.store(true);
    });
    return !failed_.load();
  }

  std::vector<Bytes>& streams() { return streams_; }

 private:
  bool compress(const Bzip2Block& block, Bytes& stream, bool reports) {
    Bzip2Writer writer(plan_.level);
    bool ok = true;
    const Bzip2Sink sink = [&](std::span<const uint8_t> bytes) {
      if (!ok || failed_.load(std::memory_order_relaxed)) return;  // the call fails anyway
      ok = writer.write(bytes);
      const uint64_t done = done_.fetch_add(bytes.size()) + bytes.size();
      if (reports && progress_) progress_(done, total_);
    };
    sections_[block.section].emit(block.begin, block.end, sink);
    if (!ok) return false;
    std::optional<Bytes> out = writer.finish();
    if (!out) return false;
    stream = std::move(*out);
    return true;
  }

  std::span<const Bzip2Section> sections_;
  const Bzip2Plan& plan_;
  const Bzip2Progress& progress_;
  std::vector<Bytes> streams_;  // streams_[b]: block b as a one-block stream
  uint64_t total_ = 0;
  std::atomic<uint64_t> done_{0};
  std::atomic<bool> failed_{false};
};

}  // namespace

std::optional<Bytes> bzip2_compress_sections(std::span<const Bzip2Section> sections, int level,
                                             unsigned threads, const Bzip2Progress& progress,
                                             uint64_t memory) {
  if (level != kBzip2FittingLevel && (level < 1 || level > 9)) return std::nullopt;
  const Bzip2Plan plan = plan_bzip2_blocks(sections, level);
  const uint64_t affordable = memory / bzip2_compressor_bytes(plan.level);
  threads = static_cast<unsigned>(std::clamp<uint64_t>(affordable, 1, std::max(threads, 1u)));
  BlockCompression compression(sections, plan, progress);
  if (!compression.run(threads)) return std::nullopt;

  // The result is reserved whole but filled as each stream, once copied,
  // is freed.
  std::vector<Bytes>& streams = compression.streams();
  std::size_t bytes = 0;
  for (const Bytes& s : streams) bytes += s.size();
  Bzip2Stitcher stitcher(plan.level);
  stitcher.reserve(bytes);
  for (Bytes& s : streams) {
    if (!stitcher.add(s)) return std::nullopt;
    Bytes().swap(s);
  }
  return std::move(stitcher).finish();
}

}  // namespace zurin::delta
