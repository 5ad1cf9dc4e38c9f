// zurin build SOURCE -o DB: a signature file from its source (`-` reads it
// from standard input). The faults of the source are reported, as
// FILE:LINE: reason (the first --max-faults of them, and how many more), and
// nothing is written unless there is none.
#include <algorithm>
#include <iostream>
#include <memory>

#include "checked_input.h"
#include "commands.h"
#include "diagnostics.h"
#include "failure.h"
#include "output.h"
#include "output_file.h"
#include "produce/message_text.h"
#include "produce/model_checks.h"
#include "produce/signature_writer.h"
#include "produce/source_parser.h"
#include "usage.h"

namespace zurin::cli {
namespace {

struct Options {
  std::string source;
  std::string output;
  std::size_t max_faults = 100;  // 0: every fault
};

struct Fault {
  uint64_t line;
  std::string text;
};

int run(const Options& o) {
  // "-" is standard input, which no output can overwrite.
  const bool from_stdin = o.source == "-";
  const std::vector<std::string> inputs =
      from_stdin ? std::vector<std::string>{} : std::vector<std::string>{o.source};
  refuse_output_over_inputs(o.output, inputs);
  const std::vector<uint8_t> text = from_stdin ? read_whole_stdin() : read_whole_file(o.source);
  const produce::ParsedSource parsed =
      produce::parse_source({reinterpret_cast<const char*>(text.data()), text.size()});

  // The parser's faults and the rules' findings, in line order.
  std::vector<Fault> faults;
  for (const produce::SourceFault& f : parsed.faults) {
    faults.push_back(
        {f.line, o.source + (f.line ? ":" + std::to_string(f.line) : "") + ": " + f.reason});
  }
  for (const produce::Finding& f : produce::check_model(parsed.model)) {
    faults.push_back(
        {f.row.origin, produce::format_finding(f, o.source, produce::OriginKind::source_line)});
  }
  std::stable_sort(faults.begin(), faults.end(),
                   [](const Fault& a, const Fault& b) { return a.line < b.line; });
  if (!faults.empty()) {
    // One systematic mistake can fault every line: the first ones tell it.
    const std::size_t shown =
        o.max_faults == 0 ? faults.size() : std::min(o.max_faults, faults.size());
    for (std::size_t i = 0; i < shown; ++i) {
      std::cerr << produce::terminal_safe(faults[i].text) << '\n';
    }
    if (shown < faults.size()) std::cerr << "and " << faults.size() - shown << " more\n";
    fail_file(o.source, std::to_string(faults.size()) +
                            (faults.size() == 1 ? " fault" : " faults") + "; nothing written");
  }

  const zurin::Bytes file = produce::write_signature(parsed.model);
  write_output_file(o.output, file, inputs);
  std::cout << printable(o.output) << ": " << size_text(file.size()) << ", version "
            << version_text(parsed.model.version) << '\n';
  return kExitOk;
}

}  // namespace

void add_build(CommandSet& commands) {
  auto o = std::make_shared<Options>();
  CLI::App& cmd =
      commands.add("build", "Build a signature file from its source", [o] { return run(*o); });
  cmd.add_option("SOURCE", o->source,
                 "Signature source, - for standard input (the format: man 5 zurin-source)")
      ->required();
  cmd.add_option("-o,--output", o->output, "Signature file to write")->required();
  cmd.add_option("--max-faults", o->max_faults,
                 "Report at most N faults, then how many more there are (0: all)")
      ->option_text("N")
      ->default_val(100)
      ->check(at_least(0));
  cmd.footer(
      "Every fault of the source is reported as FILE:LINE: reason, the first 100 unless "
      "--max-faults says otherwise; with any, nothing is written and the exit status is 3. "
      "The file is written beside the output path and renamed onto it.");
}

}  // namespace zurin::cli
