// Makes a delta file ("ZRND", sigdb/delta_format.h) that turns one file
// into another.
//
// The old file's suffix arrays (old_file_index.h: the file in chunks sorted
// at once on several threads, 3 or 4 bytes per old byte) find, for each
// position of the new file, the longest stretch of the old file that
// matches there, the nearest one to the current alignment among equally
// long ones. A match is then extended forwards and backwards for as long as
// more bytes agree than differ, so that a long run with small edits inside
// (an id that grew by one in every record) becomes one diff step whose
// difference bytes are nearly all zero and compress to almost nothing; what
// no match covers goes into the extra block. Runs of noise inside a diff
// step (bytes that disagree with the old ones, a renamed name) are then
// lifted into the extra block too (delta_steps.h): printable noise alone, or
// noise of any kind where its differences are no more regular than its
// bytes.
//
// The new file is matched in ranges on several threads, and the steps of
// neighbouring ranges are joined where one carries on the other. Chunks and
// ranges depend on the files' sizes alone, never on the threads, so the same
// files always give the same delta. The control, diff and extra bytes go to
// the compressor as separate bzip2 blocks of one stream, compressed on
// several threads.
//
// Memory: the old file and its suffix arrays (4 bytes per old byte while
// they sort, 3 once sorted for chunks of up to 16 MiB), then the new file
// too while matching, then as many compressors as the memory the suffix
// arrays gave back holds (at least one) and the compressed body; the diff
// and extra blocks are never held whole, they are fed to the compressors as
// they are computed. A caller that reads the new file only once the old one
// is indexed (DeltaMaker) never holds it beside the sort's working memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "toolkit/bytes.h"

namespace zurin::delta {

class OldFileIndex;

enum class DeltaStage { sorting, matching, compressing };

// Called now and then, always from the calling thread, with the stage and
// how far it is, from 0 to 1.
using DeltaProgress = std::function<void(DeltaStage stage, double fraction)>;

enum class DeltaError {
  none,
  too_large,    // a file, or the control block, beyond the format's int32 lengths
  no_memory,    // the suffix array could not be had
  compression,  // bzip2 failed
};

struct MadeDelta {
  DeltaError error = DeltaError::none;
  Bytes file;  // the delta file: version word of the new file, base version of the old
};

// The two stages apart: index() sorts the old file, make() matches the new
// file against it and compresses. The old file must outlive the maker.
class DeltaMaker {
 public:
  explicit DeltaMaker(std::span<const uint8_t> old_file);
  ~DeltaMaker();
  DeltaMaker(const DeltaMaker&) = delete;
  DeltaMaker& operator=(const DeltaMaker&) = delete;

  // none, too_large (the old file) or no_memory; progress reports sorting.
  DeltaError index(const DeltaProgress& progress = {});

  // The delta to new_file, after a successful index() (without one, the
  // answer is no_memory); the index is spent (given back before
  // compressing), so make() runs once.
  MadeDelta make(std::span<const uint8_t> new_file, const DeltaProgress& progress = {});

 private:
  std::span<const uint8_t> old_;
  std::unique_ptr<OldFileIndex> index_;
};

// Both stages in one call.
MadeDelta make_delta(std::span<const uint8_t> old_file, std::span<const uint8_t> new_file,
                     const DeltaProgress& progress = {});

const char* describe(DeltaError error);

}  // namespace zurin::delta
