/*
 * Maps each CLI11 subcommand pointer to its run function, so that after parsing the selected one
 * can be found and called.
 */
#include "commands.h"

namespace zurin::cli {

CLI::App& CommandSet::add(const std::string& name, const std::string& summary, Run run) {
  CLI::App* command = root_.add_subcommand(name, summary);
  // A default only: a caller that sets its own footer on the returned app replaces it.
  command->footer(kExitStatusHelp);
  runs_.emplace(command, std::move(run));
  return *command;
}

int CommandSet::run_parsed() const {
  for (const CLI::App* command : root_.get_subcommands()) {
    const auto found = runs_.find(command);
    if (found != runs_.end()) return found->second();
  }
  return kExitUsage;
}

void add_json_flag(CLI::App& command, bool& json) {
  command.add_flag("--json", json, "Print the answer as JSON instead of a table");
}

}  // namespace zurin::cli
