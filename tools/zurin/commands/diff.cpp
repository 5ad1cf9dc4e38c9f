// zurin diff OLD NEW -o DELTA: a delta file that turns the signature file
// OLD into NEW (produce/delta_maker.h), with a progress bar on stderr when
// stderr is a terminal.
#include <iostream>
#include <memory>

#include "checked_input.h"
#include "commands.h"
#include "delta/delta_maker.h"
#include "diagnostics.h"
#include "failure.h"
#include "output.h"
#include "output_file.h"
#include "patching.h"
#include "produce/signature_scan.h"
#include "progress_bar.h"

namespace zurin::cli {
namespace {

struct Options {
  std::string old_db;
  std::string new_db;
  std::string output;
};

const char* stage_name(delta::DeltaStage stage) {
  switch (stage) {
    case delta::DeltaStage::sorting: return "sorting the old file";
    case delta::DeltaStage::matching: return "matching";
    case delta::DeltaStage::compressing: return "compressing";
  }
  return "";
}

// NEW as a signature file that loads, read whole.
std::vector<uint8_t> read_new_signature(const std::string& path, produce::SignatureScan& scan) {
  std::vector<uint8_t> file = read_whole_file(path);
  scan = produce::scan_signature(file, produce::RecordList::count_only);
  if (!scan.ok()) fail_file(path, produce::describe_fault(scan));
  return file;
}

int run(const Options& o) {
  // Patching refuses an old file that is not a sound signature file, so a
  // delta from one would never apply; a new file that would not load is a
  // mistake too.
  refuse_output_over_inputs(o.output, {o.old_db, o.new_db});
  const std::vector<uint8_t> old_file = read_whole_file(o.old_db);
  const uint32_t old_version = require_patchable_signature(o.old_db, old_file);
  produce::SignatureScan new_scan;
  read_new_signature(o.new_db, new_scan);  // only the scan is kept for now
  if (new_scan.version <= old_version) {
    warn(printable(o.new_db) + " is version " + version_text(new_scan.version) + ", not above " +
         printable(o.old_db) + "'s " + version_text(old_version) +
         ": hosts that compare versions may not take it up");
  }

  // NEW, checked above and let go, is read again once OLD is indexed, so
  // that it is never held beside the sort's working memory (and checked
  // again: it is the file as read now that the delta is made to).
  std::vector<uint8_t> new_file;
  delta::MadeDelta made;
  {
    // Sorting goes over OLD; matching over NEW, and compressing over the
    // delta body, whose difference and extra bytes are as many as NEW's.
    ProgressBar bar;
    uint64_t new_size = 0;
    const auto show = [&](delta::DeltaStage stage, double f) {
      const uint64_t total = stage == delta::DeltaStage::sorting ? old_file.size() : new_size;
      bar.show(stage_name(stage), static_cast<uint64_t>(f * static_cast<double>(total)), total);
    };
    delta::DeltaMaker maker(old_file);
    if (const delta::DeltaError error = maker.index(show); error != delta::DeltaError::none) {
      fail_file(o.old_db, std::string("no delta made: ") + delta::describe(error));
    }
    new_file = read_new_signature(o.new_db, new_scan);
    new_size = new_file.size();
    made = maker.make(new_file, show);
  }
  if (made.error != delta::DeltaError::none) {
    fail_file(o.new_db, std::string("no delta made: ") + delta::describe(made.error));
  }
  write_output_file(o.output, made.file, {o.old_db, o.new_db});
  std::cout << printable(o.output) << ": " << size_text(made.file.size()) << ", from version "
            << version_text(old_version) << " to " << version_text(new_scan.version) << '\n';
  return kExitOk;
}

}  // namespace

void add_diff(CommandSet& commands) {
  auto o = std::make_shared<Options>();
  CLI::App& cmd =
      commands.add("diff", "Make a delta file that turns one signature file into another",
                   [o] { return run(*o); });
  cmd.add_option("OLD", o->old_db, "The signature file the delta applies to")->required();
  cmd.add_option("NEW", o->new_db, "The signature file the delta produces")->required();
  cmd.add_option("-o,--output", o->output, "Delta file to write")->required();
  cmd.footer("`zurin patch OLD DELTA OUT` then gives NEW byte for byte.");
}

}  // namespace zurin::cli
